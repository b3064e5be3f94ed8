#!/bin/bash
# The Windows release packages of one architecture, under Wine, in a Wine
# prefix of this test's own (of that architecture) and on a private Xvfb
# display:
#   windows_packages_test.sh ARCH SETUP ZIP VERSION HELPER NNET SHORTCUT_READER OUTDIR
# ARCH is win32 or win64, SETUP the one installer (build/win32/packages), ZIP
# that architecture's zip, HELPER the end-to-end helper, NNET the Linux nnet,
# SHORTCUT_READER prints a .lnk's target and working folder; the captures of
# a failure stay in OUTDIR.
#
# The zip: exactly the two programs and two text files with Windows line
# endings; both programs are built for ARCH's processor and carry the icon,
# the version and the manifest (that processor, the supported systems,
# per-monitor DPI awareness), are large-address aware (32-bit) and carry no
# debug sections; they run from the unpacked folder. Every command
# of nnet.exe and the program's --networks take files whose names hold
# letters of any script; the window and its text grow with the DPI (144).
# The installer carries its version and a DPI-aware manifest. The installer
# (/S): the files, the zip's programs of that architecture among them, the
# Start-menu shortcuts (the program's, the download's, the README's, the nnet
# console's and the uninstaller's), an uninstaller whose version resource
# names it as such, and the uninstall entry, and no download unless asked for; the shortcut's folder holds the
# demo pictures, and the program started there as the shortcut starts it
# trains and answers Tab, Space and Enter. While it runs, the installer and
# the uninstaller refuse with status 2 and a line, and change nothing. The
# uninstaller (/S) then keeps a training file the user changed and removes
# all else; an install over it whose download (/CIFAR100) fails says so and
# completes, and /S /REMOVEDATA then leaves nothing of ours behind.
# Missing packages fail the test, unless NN_ALLOW_MISSING_WIN32=1 lets it be
# skipped (exit 77).
set -u
arch=$1 setup=$2 zip=$3 version=$4 helper=$5 nnet=$6 shortcut_reader=$7 outdir=$8
case $arch in
  win32) pe_format=pei-i386 manifest_processor=x86 ;;
  win64) pe_format=pei-x86-64 manifest_processor=amd64 ;;
  *) echo "FAIL: the architecture is win32 or win64, not '$arch'" >&2; exit 1 ;;
esac
title="Neural Network Number Recognition"

# fail WHAT: says what went wrong, naming the captures it was looking at,
# which stay in OUTDIR.
fail() {
  local kept=""
  [ -d "${work:-}" ] && kept=$(keep_captures "$outdir")
  echo "FAIL: $*$kept" >&2
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/window_steps.sh"
mkdir -p "$outdir"
rm -f "$outdir"/failed-*.png
for package in "$zip" "$setup"; do
  if [ ! -f "$package" ]; then
    if [ "${NN_ALLOW_MISSING_WIN32:-0}" = 1 ]; then
      echo "SKIP: $package is missing (cmake --build --preset $arch --target package)"
      exit 77
    fi
    fail "$package is missing; build the win64 and win32 presets and their package targets first"
  fi
done
for tool in wine wineboot wineserver winepath wrestool icotool unzip xdotool xwd xwininfo Xvfb; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
if [ "$arch" = win64 ]; then
  objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
else
  objdump=$(command -v i686-w64-mingw32-objdump || command -v objdump)
fi
[ -n "$objdump" ] || fail "objdump is not installed"
# Wine hands the programs their arguments in the locale's character set.
export LC_ALL=C.UTF-8
# Plain "convert" may be some other program earlier on PATH.
imagemagick=$(command -v convert-im6.q16 || command -v magick || command -v convert) ||
  fail "ImageMagick is not installed"
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/private_display.sh"

work=$(mktemp -d)
xvfb_pid="" program_pid="" nnet_pid=""
cleanup() {
  for pid in $program_pid $nnet_pid; do kill "$pid" 2>/dev/null; done
  [ -d "$work/prefix" ] && wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A new prefix of the architecture; Wine's menu builder would put the shortcut into the
# desktop's own menus outside the prefix, so it stays off.
export WINEPREFIX=$work/prefix WINEARCH=$arch WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
start_private_display "$work" || fail "Xvfb did not start"
wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed: $(tail -n 3 "$work/wineboot.log")"
windows_path() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
local_app_data=$(windows_path LOCALAPPDATA) app_data=$(windows_path APPDATA)
[ -n "$local_app_data" ] && [ -n "$app_data" ] || fail "no user folders in the new prefix"
users=$WINEPREFIX/drive_c/users
# Everything under the user folders but the temporary files.
user_files() { (cd "$users" && find . -path '*/Temp' -prune -o -print | sort); }
user_files >"$work/users-before.txt"

# --- The window ---------------------------------------------------------------
capture() { xwd -root -silent | "$imagemagick" xwd:- -depth 8 "ppm:$1"; }
record_pixels() { capture "$work/now.ppm" && "$helper" record-pixels "$work/now.ppm" "$1"; }
keys() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key --delay 20 "$@"; }
find_window() { window=$(timeout 120 xdotool search --sync --name "^$title\$" | head -n1); [ -n "$window" ]; }
# close_and_wait WHAT: asks the window to close; the program must then end
# with status 0.
close_and_wait() {
  "$helper" close "$title" || fail "cannot ask the window to close ($1)"
  for _ in $(seq 300); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after the close request ($1)"
  wait "$program_pid"
  local status=$?
  program_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status ($1)"
}

# --- Resources of an executable -------------------------------------------------
# le32 N: N as the eight hex digits of its little-endian bytes.
le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
IFS=. read -r major minor patch <<<"$version"
# The fixed part of the version resource: its signature, structure version,
# then the file version, high and low words.
fixed_version="bd04effe00000100$(le32 $((major << 16 | minor)))$(le32 $((patch << 16)))"
check_resources() {
  local exe=$1 name
  name=$(basename "$exe")
  wrestool -x --raw -t 16 "$exe" >"$work/version.res" 2>/dev/null || fail "$name has no version resource"
  od -An -tx1 -v "$work/version.res" | tr -d ' \n' | grep -q "$fixed_version" ||
    fail "the version resource of $name does not give $version"
  # The strings are UTF-16: without their zero bytes each name runs into its
  # value.
  local strings
  strings=$(tr -d '\0' <"$work/version.res")
  for entry in "FileVersion$version" "ProductVersion$version" "ProductName$title" \
    "OriginalFilename$name" "FileDescription" "LegalCopyright"; do
    grep -aqF "$entry" <<<"$strings" || fail "the version resource of $name lacks $entry"
  done
  grep -aq 'LegalCopyright[^[:cntrl:]]*MIT' <<<"$strings" || fail "the copyright of $name names no MIT licence"
  wrestool -x --raw -t 24 -n 1 "$exe" >"$work/manifest.xml" 2>/dev/null || fail "$name has no manifest"
  # Windows 7, 8, 8.1, and 10 and 11.
  for system in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
    1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -q "supportedOS Id=\"{$system}\"" "$work/manifest.xml" || fail "the manifest of $name lacks the system $system"
  done
  grep -q '<dpiAwareness[^>]*>PerMonitorV2' "$work/manifest.xml" || fail "the manifest of $name asks for no per-monitor DPI awareness"
  grep -q "processorArchitecture=\"$manifest_processor\"" "$work/manifest.xml" ||
    fail "the manifest of $name names another processor than $manifest_processor"
  "$objdump" -f "$exe" | grep -q "file format $pe_format\$" || fail "$name is not a $arch program"
  if [ "$arch" = win32 ]; then
    "$objdump" -p "$exe" | grep -q "large address aware" || fail "$name is not large-address aware"
  fi
  "$objdump" -h "$exe" | grep -q '\.debug' && fail "$name has debug sections"
  wrestool -x -t 14 "$exe" >"$work/icon.ico" 2>/dev/null || fail "$name has no icon"
  for size in 16 32 48 256; do
    icotool -l "$work/icon.ico" | grep -q -- "--width=$size --height=$size " || fail "the icon of $name has no $size x $size picture"
  done
}

# The installer's version resource.
wrestool -x --raw -t 16 "$setup" >"$work/setup-version.res" 2>/dev/null || fail "the installer has no version resource"
# (NSIS writes 0 as the structure's version.)
od -An -tx1 -v "$work/setup-version.res" | tr -d ' \n' | grep -q "bd04effe........${fixed_version#bd04effe????????}" ||
  fail "the version resource of the installer does not give $version"
grep -aqF "ProductVersion$version" <<<"$(tr -d '\0' <"$work/setup-version.res")" ||
  fail "the installer's version resource lacks ProductVersion $version"
wrestool -x --raw -t 24 -n 1 "$setup" >"$work/setup-manifest.xml" 2>/dev/null || fail "the installer has no manifest"
grep -q '<dpiAware[^>]*>true' "$work/setup-manifest.xml" || fail "the installer's manifest is not DPI-aware"

# --- The zip ---------------------------------------------------------------------
unzipped=$work/unzipped
mkdir "$unzipped"
unzip -q "$zip" -d "$unzipped" || fail "cannot unpack $zip"
[ "$(cd "$unzipped" && find . -mindepth 1 | sort | tr '\n' ' ')" = \
  "./LICENSE.txt ./NeuralNetwork.exe ./README.txt ./nnet.exe " ] ||
  fail "the zip holds $(cd "$unzipped" && find . -mindepth 1 | sort | tr '\n' ' ')"
for text in LICENSE.txt README.txt; do
  [ -s "$unzipped/$text" ] || fail "$text is empty"
  [ "$(grep -c $'\r$' "$unzipped/$text")" -eq "$(wc -l <"$unzipped/$text")" ] &&
    [ "$(tail -c 2 "$unzipped/$text" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
    fail "$text has lines without Windows line endings"
done
grep -q "MIT License" "$unzipped/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
for key in Tab Space Enter 'nnet.exe demo-data data\train.bin' 'nnet.exe get-cifar100 data' \
  'nnet.exe convert-cifar100' 'Download the CIFAR-100 pictures'; do
  grep -qF "$key" "$unzipped/README.txt" || fail "README.txt does not mention $key"
done
check_resources "$unzipped/NeuralNetwork.exe"
check_resources "$unzipped/nnet.exe"

(cd "$unzipped" && wine nnet.exe --version) >"$work/version.txt" 2>&1 || fail "nnet.exe --version failed"
[ "$(tr -d '\r' <"$work/version.txt")" = "nnet $version" ] || fail "nnet.exe --version printed $(cat "$work/version.txt")"
# As README.txt says it, in the zip's folder, which has no data folder.
(cd "$unzipped" && wine nnet.exe demo-data 'data\train.bin' --per-class 2) >"$work/demo.txt" 2>&1 ||
  fail "nnet.exe demo-data failed: $(tail -n 3 "$work/demo.txt")"
[ "$(stat -c %s "$unzipped/data/train.bin")" -eq $((200 * 3074)) ] || fail "nnet.exe demo-data wrote no 200 pictures"
(cd "$unzipped" && exec wine NeuralNetwork.exe >"$work/zip-out.txt" 2>&1) &
program_pid=$!
find_window || fail "NeuralNetwork.exe from the zip opened no window"
close_and_wait "the program from the zip"
rm -rf "$unzipped/data"
echo "PASS: the zip holds the four files, with their resources, and its programs run"

# --- Names with any letter ----------------------------------------------------------
# A folder whose name holds letters of three scripts, in no one code page,
# and files in it of such names too.
letters='C:\Données ünï 日本'
letters_dir=$WINEPREFIX/drive_c/'Données ünï 日本'
mkdir "$letters_dir"
nnet_exe() { (cd "$unzipped" && wine nnet.exe "$@") >"$work/letters.txt" 2>&1; }
said() { tr -d '\r' <"$work/letters.txt" | tail -n 3; }
# has NAME WHAT: the folder holds a file of exactly that name.
has() { [ -s "$letters_dir/$1" ] || fail "$2 wrote no '$1': $(said)"; }
nnet_exe demo-data "$letters\Entraîné.bin" --groups 0 --per-class 1 --test "$letters\Tést.bin" \
  --test-per-class 1 || fail "demo-data failed: $(said)"
has Entraîné.bin demo-data
has Tést.bin "demo-data --test"
nnet_exe train --data "$letters\Entraîné.bin" --save "$letters\Réseau.nnw" || fail "train --save failed: $(said)"
has Réseau.nnw "train --save"
nnet_exe evaluate --networks "$letters\Réseau.nnw" --test "$letters\Tést.bin" \
  --answers "$letters\Réponses.tsv" --report "$letters\Rapport ü" || fail "evaluate failed: $(said)"
has Réponses.tsv "evaluate --answers"
has "Rapport ü/index.html" "evaluate --report"
nnet_exe evaluate --data "$letters\Entraîné.bin" --test "$letters\Tést.bin" \
  --answers "$letters\Réponses 2.tsv" || fail "evaluate --data failed: $(said)"
cmp -s "$letters_dir/Réponses.tsv" "$letters_dir/Réponses 2.tsv" ||
  fail "the answers after training differ from those of the saved networks"
# Two records of the official format: flatfish (class 32, of superclass 1).
for _ in 1 2; do printf '\001\040'; head -c 3072 /dev/zero | tr '\0' '\100'; done >"$letters_dir/cifar é.bin"
nnet_exe convert-cifar100 "$letters\cifar é.bin" "$letters\Converti é.bin" || fail "convert-cifar100 failed: $(said)"
has "Converti é.bin" convert-cifar100
printf 'P6\n2 2\n255\n\377\000\000\000\377\000\000\000\377\377\377\377' >"$letters_dir/Été.ppm"
nnet_exe classify --networks "$letters\Réseau.nnw" "$letters\Été.ppm" || fail "classify failed: $(said)"
tr -d '\r' <"$work/letters.txt" | grep -qF "$letters\Été.ppm	" || fail "classify named the picture otherwise: $(said)"

# The program with those networks: ready at once (no box), status 0 when
# closed. window_size: its client area, as X shows it; text_height: the rows
# that are not white (the text line over the blank picture).
window_size() { xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }'; }
text_height() { xwd -silent -id "$window" | "$imagemagick" xwd:- -fuzz 10% -trim -format '%h' info:; }
# run_with_networks WHAT: sets size (width height) and text.
run_with_networks() {
  (cd "$unzipped" && exec wine NeuralNetwork.exe --networks "$letters\Réseau.nnw" >"$work/networks-out.txt" 2>&1) &
  program_pid=$!
  find_window || fail "NeuralNetwork.exe --networks opened no window ($1): $(tr -d '\r' <"$work/networks-out.txt")"
  sleep 3
  size=$(window_size) text=$(text_height)
  close_and_wait "the program with networks in a folder of any letters ($1)"
}
run_with_networks "96 DPI"
read -r width96 height96 <<<"$size"
text96=$text
echo "PASS: every nnet.exe command and the program's --networks take names with letters of any script"

# --- DPI ----------------------------------------------------------------------------
# The window's outer size is 220 x 250 at 96 DPI and 330 x 375 at 144. X
# shows its client area (Wine draws the frame), which grows alike to within
# the frame's own rounding, and so does the text.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 ||
  fail "cannot set the DPI"
wineserver -k
run_with_networks "144 DPI"
read -r width144 height144 <<<"$size"
text144=$text
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
wineserver -k
# within A B LOW HIGH: B is LOW% to HIGH% of A.
within() { [ $(($2 * 100)) -ge $(($1 * $3)) ] && [ $(($2 * 100)) -le $(($1 * $4)) ]; }
within "$width96" "$width144" 147 153 && within "$height96" "$height144" 147 153 ||
  fail "the window's client area is ${width96}x${height96} at 96 DPI and ${width144}x${height144} at 144"
within "$text96" "$text144" 125 175 || fail "the text is $text96 rows high at 96 DPI and $text144 at 144"
echo "PASS: the window (${width96}x${height96} -> ${width144}x${height144}) and its text ($text96 -> $text144 rows) grow with the DPI"

# --- Installing ------------------------------------------------------------------
wine "$setup" /S >"$work/setup.log" 2>&1 || fail "the silent install failed ($?)"
install_dir="$local_app_data\\Programs\\NeuralNetwork"
installed=$(winepath -u "$install_dir")
[ "$(cd "$installed" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')" = \
  "./LICENSE.txt ./NeuralNetwork.exe ./README.txt ./Uninstall.exe ./data ./data/train.bin ./nnet.exe " ] ||
  fail "the install folder holds $(cd "$installed" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')"
for file in LICENSE.txt NeuralNetwork.exe README.txt nnet.exe; do
  cmp -s "$unzipped/$file" "$installed/$file" || fail "the installed $file is not the zip's"
done

shortcut="$(winepath -u "$app_data")/Microsoft/Windows/Start Menu/Programs/$title.lnk"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
{ read -r target && read -r folder; } < <("$shortcut_reader" "$shortcut") || fail "cannot read the shortcut"
[ "$target" = "$install_dir\\NeuralNetwork.exe" ] || fail "the shortcut starts $target"
[ "$folder" = "$install_dir" ] || fail "the shortcut starts in $folder"
# The download's shortcut runs nnet.exe get-cifar100 in the same folder, in
# a console that stays open to show how it ended.
download_shortcut="$(dirname "$shortcut")/Download the CIFAR-100 pictures.lnk"
[ -f "$download_shortcut" ] || fail "no Start-menu shortcut for the download"
{ read -r download_target && read -r download_folder && read -r download_arguments; } < \
  <("$shortcut_reader" "$download_shortcut") || fail "cannot read the download's shortcut"
[ "$download_target" = 'C:\windows\system32\cmd.exe' ] && [ "$download_folder" = "$install_dir" ] &&
  [ "$download_arguments" = "/c \"\"$install_dir\\nnet.exe\" get-cifar100 data & pause\"" ] ||
  fail "the download's shortcut starts '$download_target' '$download_arguments' in '$download_folder'"
# The README, a console in the install folder that shows nnet.exe's commands
# and stays open, and the uninstaller.
start_menu=$(dirname "$shortcut")
readme_shortcut="$start_menu/$title README.lnk"
console_shortcut="$start_menu/$title console (nnet).lnk"
uninstall_shortcut="$start_menu/Uninstall $title.lnk"
# shortcut_is LNK TARGET ARGUMENTS WHAT: the shortcut starts TARGET with
# ARGUMENTS in the install folder.
shortcut_is() {
  local lnk_target lnk_folder lnk_arguments
  [ -f "$1" ] || fail "no Start-menu shortcut for $4"
  { read -r lnk_target && read -r lnk_folder && read -r lnk_arguments; } < <("$shortcut_reader" "$1") ||
    fail "cannot read the shortcut for $4"
  [ "$lnk_target" = "$2" ] && [ "$lnk_folder" = "$install_dir" ] && [ "$lnk_arguments" = "$3" ] ||
    fail "the shortcut for $4 starts '$lnk_target' '$lnk_arguments' in '$lnk_folder'"
}
shortcut_is "$readme_shortcut" "$install_dir\README.txt" "" "the README"
shortcut_is "$console_shortcut" 'C:\windows\system32\cmd.exe' "/k \"\"$install_dir\nnet.exe\" --help\"" \
  "the nnet console"
shortcut_is "$uninstall_shortcut" "$install_dir\Uninstall.exe" "" "the uninstaller"
# The uninstaller's version resource describes it, not the installer.
wrestool -x --raw -t 16 "$installed/Uninstall.exe" >"$work/uninstall-version.res" 2>/dev/null ||
  fail "the uninstaller has no version resource"
uninstall_strings=$(tr -d '\0' <"$work/uninstall-version.res")
grep -aqF "FileDescription$title uninstaller" <<<"$uninstall_strings" &&
  grep -aqF "OriginalFilenameUninstall.exe" <<<"$uninstall_strings" &&
  ! grep -aqi "setup" <<<"$uninstall_strings" ||
  fail "the uninstaller's version resource does not describe it: $(grep -ao '[[:print:]]*' <<<"$uninstall_strings" | tr '\n' ' ')"
# Unticked unless asked for: the silent install downloads nothing.
grep -q 'CIFAR-100' "$work/setup.log" && fail "the install downloaded: $(tr -d '\r' <"$work/setup.log")"
training=$(winepath -u "$folder")/data/train.bin
[ "$(stat -c %s "$training")" -eq $((50000 * 3074)) ] ||
  fail "the shortcut's folder holds no training file of 50,000 pictures"

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\NeuralNetwork'
wine reg query "$uninstall_key" >"$work/entry-crlf.txt" 2>/dev/null || fail "no uninstall entry"
tr -d '\r' <"$work/entry-crlf.txt" >"$work/entry.txt"
# value NAME: the data of that value of the entry.
value() { awk -v name="$1" '$1 == name { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }' "$work/entry.txt"; }
[ "$(value DisplayName)" = "$title" ] || fail "DisplayName is '$(value DisplayName)'"
[ "$(value DisplayVersion)" = "$version" ] || fail "DisplayVersion is '$(value DisplayVersion)'"
[ -n "$(value Publisher)" ] || fail "no Publisher"
[ "$(value DisplayIcon)" = "$install_dir\\NeuralNetwork.exe,0" ] || fail "DisplayIcon is '$(value DisplayIcon)'"
[ "$(value UninstallString)" = "\"$install_dir\\Uninstall.exe\"" ] ||
  fail "UninstallString is '$(value UninstallString)'"
[ "$(value NoModify)" = 0x1 ] && [ "$(value NoRepair)" = 0x1 ] || fail "NoModify or NoRepair is not 1"
size=$(value EstimatedSize)
[ -n "$size" ] && [ $((size)) -ge $((50000 * 3074 / 1024)) ] && [ $((size)) -lt $((200 * 1024)) ] ||
  fail "EstimatedSize is '$size' KiB"
echo "PASS: the silent install wrote the files, the shortcut, the demo pictures and the uninstall entry"

# --- The installed program, as the shortcut starts it -------------------------------
# A training file of four pictures in place of the demo pictures keeps the
# training short; nnet train --jobs 1 gives the progress lines it must print.
"$helper" fixture "$training" 4 || fail "cannot write the small training file"
mkdir "$work/expected"
(cd "$work/expected" && "$nnet" train --data "$training" --jobs 1 >"$work/expected.txt" 2>"$work/nnet-err.txt") &
nnet_pid=$!
(cd "$(winepath -u "$folder")" && exec wine "$target" >"$work/out.txt" 2>"$work/err.txt") &
program_pid=$!
find_window || fail "the installed program opened no window"
wait "$nnet_pid" || fail "nnet train failed: $(tail -n 3 "$work/nnet-err.txt")"
nnet_pid=""
lines_out() { [ "$(tr -d '\r' <"$work/out.txt" | wc -l)" -ge "$(wc -l <"$work/expected.txt")" ]; }
wait_for 900 lines_out || fail "the installed program never printed all the progress lines"
shows_record() { local n; n=$(record_pixels "$training") && [ "$n" -ge 10000 ]; }
shows_no_record() { local n; n=$(record_pixels "$training") && [ "$n" -eq 0 ]; }
keys Tab
wait_for 120 shows_record || fail "Tab showed no picture of the training file"
cp "$work/now.ppm" "$work/picture.ppm"
keys space
wait_for 60 shows_no_record || fail "Space did not clear the picture"
rect=$("$helper" check-picture "$work/picture.ppm" "$work/now.ppm" "$training") || fail "the picture on screen is wrong"
read -r left top width _ <<<"$rect"
keys Tab
wait_for 60 shows_record || fail "Tab did not show the picture again"
stable_text() {
  capture "$work/a.ppm"; sleep 1; capture "$work/b.ppm"
  ! "$helper" differs "$work/a.ppm" "$work/b.ppm" "$left" "$top" "$width" 24
}
wait_for 60 stable_text || fail "the text line keeps changing"
keys Return
text_changed() { capture "$work/c.ppm" && "$helper" differs "$work/b.ppm" "$work/c.ppm" "$left" "$top" "$width" 24; }
wait_for 60 text_changed || fail "Enter did not change the text line"
# While it runs, neither the installer nor the uninstaller (in place, as
# _?= runs it, so that its own status shows) changes anything.
refused() {
  local status=$1 log=$2 what=$3 line
  line=$(tr -d '\r' <"$log")
  [ "$status" -eq 2 ] || fail "$what while the program runs ended with status $status: $line"
  grep -qxF "$4 stopped: NeuralNetwork.exe is running from $install_dir; nothing was changed. Close it and start again." <<<"$line" ||
    fail "$what while the program runs said: $line"
  for file in LICENSE.txt NeuralNetwork.exe README.txt nnet.exe; do
    cmp -s "$unzipped/$file" "$installed/$file" || fail "$what while the program runs changed $file"
  done
  [ -f "$installed/Uninstall.exe" ] && [ -f "$shortcut" ] && [ -f "$download_shortcut" ] &&
    wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "$what while the program runs removed something"
}
wine "$setup" /S >"$work/busy-setup.log" 2>&1
refused $? "$work/busy-setup.log" "the silent install" Setup
wine "$installed/Uninstall.exe" /S "_?=$install_dir" >"$work/busy-uninstall.log" 2>&1
refused $? "$work/busy-uninstall.log" "the silent uninstall" "The uninstall"
close_and_wait "the installed program"
tr -d '\r' <"$work/out.txt" | diff "$work/expected.txt" - >"$work/diff.txt" ||
  fail "progress lines differ from nnet train: $(head -n 5 "$work/diff.txt")"
echo "PASS: the installed program, started as its shortcut starts it, trained and answered Tab, Space and Enter"

# --- Uninstalling ------------------------------------------------------------------
# The uninstaller copies itself to the temporary folder and runs from there
# so that it can remove itself: wait for every Wine process to end. The
# training file is the user's (the small one above, changed once more): a
# silent uninstall keeps it, and it alone.
printf 'mine' >>"$training"
cp "$training" "$work/users-training.bin"
wine "$installed/Uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the silent uninstall failed ($?)"
wineserver -w
cmp -s "$training" "$work/users-training.bin" || fail "the silent uninstall did not keep the user's training file"
[ "$(cd "$installed" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./data ./data/train.bin " ] ||
  fail "the silent uninstall left $(cd "$installed" && find . -mindepth 1 | sort | tr '\n' ' ')"
for lnk in "$shortcut" "$download_shortcut" "$readme_shortcut" "$console_shortcut" "$uninstall_shortcut"; do
  [ ! -e "$lnk" ] || fail "the shortcut $(basename "$lnk") is left"
done
echo "PASS: the silent uninstall kept the user's training file and removed all else"

# Installed again over it, with a download that fails (a file that is no
# archive): said, and the install completes; the file stays as it is.
# /REMOVEDATA then removes it.
not_archive=$(winepath -w "$unzipped/LICENSE.txt")
wine "$setup" /S "/CIFAR100=$not_archive" >"$work/setup.log" 2>&1 ||
  fail "the second silent install failed ($?): $(tr -d '\r' <"$work/setup.log")"
grep -qF "The CIFAR-100 pictures could not be downloaded into $install_dir\\data (nnet.exe get-cifar100 ended with status " \
  <(tr -d '\r' <"$work/setup.log") || fail "the failed download was not said: $(tr -d '\r' <"$work/setup.log")"
[ -f "$installed/Uninstall.exe" ] && [ -f "$shortcut" ] && wine reg query "$uninstall_key" >/dev/null 2>&1 ||
  fail "the install with a failed download is not complete"
cmp -s "$training" "$work/users-training.bin" || fail "the install replaced the user's training file"
wine "$installed/Uninstall.exe" /S /REMOVEDATA >"$work/uninstall.log" 2>&1 ||
  fail "the uninstall with /REMOVEDATA failed ($?)"
wineserver -w
[ ! -e "$installed" ] || fail "the install folder is left: $(cd "$installed" && find . | tr '\n' ' ')"
[ ! -e "$shortcut" ] && [ ! -e "$download_shortcut" ] || fail "a shortcut is left"
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is left"
user_files >"$work/users-after.txt"
diff "$work/users-before.txt" "$work/users-after.txt" >"$work/users-diff.txt" ||
  fail "the user folders changed: $(head -n 5 "$work/users-diff.txt")"
leftovers=$(find "$users" \( -iname '*neural*' -o -iname 'nnet*' -o -iname 'train.bin' \) -print)
[ -z "$leftovers" ] || fail "left behind: $leftovers"
echo "PASS: the uninstall with /REMOVEDATA removed the files, the folders, the shortcut and the entry"
