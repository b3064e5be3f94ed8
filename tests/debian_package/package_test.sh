#!/bin/bash
# Checks the Debian package that the release build's package target wrote,
# without installing it:
#   package_test.sh DEB
#   contents     exactly the expected files, with their modes, owned by root,
#                and no folder that holds none of them
#   control      name, version, section, maintainer, description, and a
#                Depends line with the libraries the programs link
#   lintian      no error
#   programs     the packaged (stripped) programs print their versions
#   manuals      both pages render without a warning; nnet's describes
#                every command that `nnet help` lists
#   desktop      the entry validates, starts the packaged launcher and names
#                the packaged icon
#   copyright    Debian's machine-readable format with the licence text
#   launcher     runs the program in XDG_DATA_HOME/neuralnetwork (or
#                ~/.local/share/neuralnetwork), writes the demo pictures
#                there only the first time and says so, passes arguments on
set -u
deb=$1
failures=0
fail() { echo "FAIL ($part): $*" >&2; failures=$((failures + 1)); }
# indented FILE: the file's lines, indented, after a line break.
indented() { echo; sed 's/^/  /' "$1"; }

part=package
if [ ! -f "$deb" ]; then
  fail "$deb is missing: make it with 'cmake --build --preset release --target package'"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root" || { fail "dpkg-deb -x failed"; exit 1; }
root=$work/root

part=contents
sizes="16 24 32 48 64 128 256"
{
  echo "-rwxr-xr-x ./usr/bin/neuralnetwork"
  echo "-rwxr-xr-x ./usr/bin/nnet"
  echo "-rwxr-xr-x ./usr/libexec/neuralnetwork/desktop-start"
  echo "-rw-r--r-- ./usr/share/applications/neuralnetwork.desktop"
  echo "-rw-r--r-- ./usr/share/doc/neuralnetwork/changelog.gz"
  echo "-rw-r--r-- ./usr/share/doc/neuralnetwork/copyright"
  echo "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/neuralnetwork.svg"
  for size in $sizes; do echo "-rw-r--r-- ./usr/share/icons/hicolor/${size}x$size/apps/neuralnetwork.png"; done
  echo "-rw-r--r-- ./usr/share/man/man1/neuralnetwork.1.gz"
  echo "-rw-r--r-- ./usr/share/man/man1/nnet.1.gz"
} | sort >"$work/expected.txt"
dpkg-deb -c "$deb" >"$work/listing.txt" || fail "dpkg-deb -c failed"
awk '$1 !~ /^d/ { print $1, $6 }' "$work/listing.txt" | sort >"$work/files.txt"
diff "$work/expected.txt" "$work/files.txt" >"$work/diff.txt" ||
  fail "unexpected files (< missing, > surprising):$(indented "$work/diff.txt")"
awk '$2 != "root/root" { print }' "$work/listing.txt" | grep . && fail "files not owned by root"
# Every folder leads to one of the files.
awk '$1 ~ /^d/ { print $6 }' "$work/listing.txt" | while read -r dir; do
  grep -qF " $dir" "$work/files.txt" || echo "$dir"
done >"$work/empty.txt"
[ -s "$work/empty.txt" ] && fail "folders without a file: $(tr '\n' ' ' <"$work/empty.txt")"

part=control
field() { dpkg-deb -f "$deb" "$1"; }
for check in "Package=neuralnetwork" "Version=1.0.0" "Architecture=$(dpkg --print-architecture)" \
  "Section=science" "Priority=optional"; do
  [ "$(field "${check%%=*}")" = "${check#*=}" ] || fail "${check%%=*} is '$(field "${check%%=*}")'"
done
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "no maintainer with an address"
[ "$(field Description | wc -l)" -ge 3 ] || fail "no long description"
depends=$(field Depends)
depended=$(sed 's/, */\n/g' <<<"$depends" | awk '{ print $1 }')
for library in libc6 libstdc++6 libgcc-s1 libx11-6 libxext6 libcurl4 zlib1g; do
  grep -qxF "$library" <<<"$depended" || fail "Depends lacks $library: $depends"
done

part=lintian
if lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1; then
  grep '^W: ' "$work/lintian.txt"  # the warnings, for the log
else
  fail "lintian:$(grep -v 'root privileges' "$work/lintian.txt" | indented /dev/stdin)"
fi

part=programs
[ "$("$root/usr/bin/nnet" --version)" = "nnet 1.0.0" ] || fail "nnet --version"
[ "$(env -u DISPLAY "$root/usr/bin/neuralnetwork" --version)" = "neuralnetwork 1.0.0" ] ||
  fail "neuralnetwork --version"

part=manuals
for page in neuralnetwork nnet; do
  file=$root/usr/share/man/man1/$page.1.gz
  if ! MANWIDTH=80 man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.err"; then
    fail "man -l $page failed: $(head -n 5 "$work/$page.err")"
    continue
  fi
  [ -s "$work/$page.err" ] && fail "$page(1) has warnings: $(head -n 5 "$work/$page.err")"
  for heading in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -q "^$heading" "$work/$page.txt" || fail "$page(1) has no $heading"
  done
done
for option in --networks --help --version Tab Space Enter NN_TRAINING_THREADS data/train.bin; do
  grep -q -- "$option" "$work/neuralnetwork.txt" || fail "neuralnetwork(1) does not mention $option"
done
commands=$("$root/usr/bin/nnet" help | awk '/^commands:/ { on = 1; next } on && /^$/ { exit } on { print $1 }')
[ -n "$commands" ] || fail "nnet help lists no commands"
for command in $commands; do
  # The subsection heading, then the command's own usage line.
  awk -v c="$command" '$0 == "   " c { getline; if ($1 == "nnet" && $2 == c) found = 1 } END { exit !found }' \
    "$work/nnet.txt" || fail "nnet(1) has no subsection for '$command' with its usage"
done

part=desktop
entry=$root/usr/share/applications/neuralnetwork.desktop
desktop-file-validate "$entry" >"$work/validate.txt" 2>&1 && ! grep -q "error:" "$work/validate.txt" ||
  fail "desktop-file-validate: $(cat "$work/validate.txt")"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = /usr/libexec/neuralnetwork/desktop-start ] || fail "Exec=$exec_line"
[ "$(sed -n 's/^Icon=//p' "$entry")" = neuralnetwork ] || fail "the icon is not 'neuralnetwork'"

part=copyright
copyright=$root/usr/share/doc/neuralnetwork/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "no Expat (MIT) licence paragraph"
grep -q '^ Permission is hereby granted, free of charge' "$copyright" || fail "no licence text"

part=launcher
# The packaged launcher with its two programs replaced by stubs that say
# where they ran and with what.
mkdir -p "$work/bin"
sed "s|/usr/bin/|$work/bin/|g" "$root/usr/libexec/neuralnetwork/desktop-start" >"$work/desktop-start"
printf '#!/bin/sh\necho "nnet $*" >>"%s/calls"\necho data >"$2"\n' "$work" >"$work/bin/nnet"
printf '#!/bin/sh\necho "neuralnetwork in $PWD with $*" >>"%s/calls"\n' "$work" >"$work/bin/neuralnetwork"
chmod +x "$work/desktop-start" "$work/bin/nnet" "$work/bin/neuralnetwork"
# launch WHAT HOME XDG_DATA_HOME|- EXPECTED_FOLDER WRITES(0|1): one start.
launch() {
  local what=$1 home=$2 xdg=$3 folder=$4 writes=$5 out
  rm -f "$work/calls"
  if [ "$xdg" = - ]; then
    out=$(env -u XDG_DATA_HOME HOME="$home" "$work/desktop-start" --networks n.bin) || fail "$what: status $?"
  else
    out=$(env XDG_DATA_HOME="$xdg" HOME="$home" "$work/desktop-start" --networks n.bin) || fail "$what: status $?"
  fi
  local expected="neuralnetwork in $folder with --networks n.bin"
  if [ "$writes" -eq 1 ]; then
    expected="nnet demo-data data/train.bin"$'\n'"$expected"
    grep -q "demo pictures.*$folder/data/train.bin" <<<"$out" || fail "$what: not said: $out"
  else
    [ -z "$out" ] || fail "$what: said '$out'"
  fi
  [ "$(cat "$work/calls")" = "$expected" ] || fail "$what: ran '$(cat "$work/calls")'"
}
launch "first start" "$work/home" - "$work/home/.local/share/neuralnetwork" 1
launch "second start" "$work/home" - "$work/home/.local/share/neuralnetwork" 0
launch "XDG_DATA_HOME" "$work/home" "$work/xdg" "$work/xdg/neuralnetwork" 1
launch "a relative XDG_DATA_HOME" "$work/home2" "relative" "$work/home2/.local/share/neuralnetwork" 1

[ "$failures" -eq 0 ] || exit 1
echo "PASS: $(wc -l <"$work/files.txt") files, Depends: $depends"
