#!/bin/bash
# The report of `nnet evaluate --report`, made from networks trained on two
# groups of demo pictures and opened in headless Chromium:
#   report_test.sh NNET OUTDIR
# The folder holds the page and its pictures and nothing else, the page names
# nothing outside it and shows the figures the command prints, and its
# screenshot has the page's size and colours. The test file's folder and
# name hold <&"', which the page escapes and shows as they are. Laid out by
# Chromium at two widths (report_probe.js measures the page), class names
# are whole (no word broken or cut short), the test pictures ten to a row
# and the training error curves on one scale. A second report replaces the
# first; a folder with other files is refused and left as it was. The
# screenshot is left in OUTDIR, and a failure of its checks names it.
set -u
nnet=$1 outdir=$2
probe_js=$(cd "$(dirname "$0")" && pwd)/report_probe.js

fail() { echo "FAIL: $*" >&2; exit 1; }
command -v chromium >/dev/null || fail "chromium is not installed (apt-get install chromium)"
command -v convert >/dev/null || fail "ImageMagick is not installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

"$nnet" demo-data train.bin --test test.bin --per-class 20 --test-per-class 12 --groups 0,1 ||
  fail "demo-data"
"$nnet" train --data train.bin --jobs 2 --save networks.bin >/dev/null 2>train.err ||
  fail "train: $(cat train.err)"
"$nnet" evaluate --networks networks.bin --test test.bin >plain.txt || fail "evaluate"
odd=$'odd<&"\'dir/te<&"\'st.bin'
mkdir -p "${odd%/*}" && cp test.bin "$odd"
"$nnet" evaluate --networks networks.bin --test "$odd" --report report >out.txt 2>err.txt ||
  fail "evaluate --report: $(cat err.txt)"
cmp -s plain.txt out.txt || fail "the output differs with --report"
[ -s err.txt ] && fail "said on standard error: $(head -n 3 err.txt)"

# The page, the two trained groups' filters and the first 100 of the 120
# test pictures; nothing else, and no temporary left beside the folder.
others=$(ls -A report | grep -vE '^(index\.html|filters-0[01]\.png|test-00[0-9][0-9]\.png)$')
[ -z "$others" ] || fail "other files in the report: $others"
[ "$(ls report | grep -c '^test-')" -eq 100 ] || fail "not 100 test pictures"
[ "$(ls -A "$work" | grep -c tmp)" -eq 0 ] || fail "a temporary was left: $(ls -A "$work")"
[ "$(identify -format '%w %h' report/test-0000.png)" = "96 96" ] || fail "test picture size"
[ "$(identify -format '%w %h' report/filters-01.png)" = "362 40" ] || fail "filters size"

# Offline: no address of any scheme or host, and every file it names is in
# the folder (links within the page aside).
page=report/index.html
if grep -Eiq '[a-z]+://|(src|href)="//|@import|url\(' "$page"; then
  fail "the page refers to something outside: $(grep -Eio '[a-z]+://[^"]*' "$page" | head -n 3)"
fi
for name in $(grep -Eo '(src|href)="[^#"][^"]*"' "$page" | sed -E 's/^(src|href)="(.*)"$/\2/'); do
  [ -f "report/$name" ] || fail "the page names $name, which is not in the folder"
done
# The figures as the command prints them ("  63.4%" as "63.4%").
for what in "exactly right (group and class)" "right group"; do
  figure=$(grep -F "$what: " out.txt | head -n 1 | grep -Eo '[0-9.]+%$')
  grep -qF "<div class=\"value\">$figure</div><div class=\"what\">$what</div>" "$page" ||
    fail "the page does not show $what: $figure"
done

# The odd test file name, escaped in the title and the lead and nowhere
# left raw; whatever else the page holds of it is escaped too.
escaped_odd='odd&lt;&amp;&quot;&#39;dir/te&lt;&amp;&quot;&#39;st.bin'
[ "$(grep -cF "$escaped_odd" "$page")" -ge 2 ] || fail "the test file's name is not escaped"
grep -qF "${odd%/*}" "$page" && fail "the test file's folder name is in the page unescaped"
# Class names are never cut short and wrap only at word boundaries.
if grep -Eiq 'ellipsis|text-overflow|overflow-wrap: *(anywhere|break-word)|word-break: *break' \
  "$page"; then
  fail "the style sheet cuts or breaks words: $(grep -Eio 'ellipsis|text-overflow|overflow-wrap: *[a-z-]+|word-break: *[a-z-]+' "$page" | sort -u | tr '\n' ' ')"
fi
grep -Eq '\.name \{[^}]*white-space: normal;[^}]*overflow-wrap: normal;[^}]*word-break: normal;' \
  "$page" || fail "no wrapping rules for class names in the style sheet"

# The page laid out in Chromium, 1280 and 640 pixels wide, with the probe
# added to a copy of it: it opens whole (the probe ran after every picture),
# its words are whole, ten pictures to a row, and one scale for both
# trained groups' curves. The title as the browser has it is the file name
# (its characters <&" percent-encoded).
{ sed '/^<\/body>$/,$d' "$page"; echo '<script>'; cat "$probe_js"; echo '</script></body></html>'; } \
  >report/probe.html
for width in 1280 640; do
  chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run \
    --user-data-dir="$work/profile" --host-resolver-rules="MAP * ~NOTFOUND" \
    --window-size=$width,2000 --dump-dom "file://$work/report/probe.html" >dom.html 2>chromium.log ||
    fail "chromium --dump-dom: $(tail -n 3 chromium.log)"
  probe=$(sed -n '/<pre id="probe">/,/<\/pre>/p' dom.html)
  value() { echo "$probe" | sed -n "s/^$1: //p"; }
  [ -n "$probe" ] || fail "at $width pixels the probe did not run: $(tail -n 3 chromium.log)"
  echo "at $width pixels: $(echo "$probe" | grep -E '^(names|wrapped|rows|scales):' | tr '\n' ' ')"
  [ "$(value title)" = "Evaluation%20of%20odd%3C%26%22'dir%2Fte%3C%26%22'st.bin" ] ||
    fail "at $width pixels the title is $(value title)"
  [ "$(value names)" -ge 100 ] || fail "at $width pixels only $(value names) class names"
  [ -z "$(value broken)" ] || fail "at $width pixels words broken across lines: $(value broken)"
  [ -z "$(value cut)" ] || fail "at $width pixels words cut or outside their box: $(value cut)"
  [ "$(value rows)" = "10,10,10,10,10,10,10,10,10,10" ] ||
    fail "at $width pixels the rows of pictures are $(value rows)"
  [ "$(value curves)" = 2 ] && [ -n "$(value scales)" ] && ! value scales | grep -q ' / ' ||
    fail "at $width pixels the curves' scales are $(value curves): $(value scales)"
done
[ "$(value wrapped)" -ge 1 ] || fail "at 640 pixels no class name wraps"
rm report/probe.html

# The screenshot: the window's size, mostly the cards' white and the page's
# paper colour, the accent of the bars and figures, and many other colours
# (text, pictures, heat maps), so not blank.
shot="$work/shot.png"
chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --hide-scrollbars \
  --no-first-run --user-data-dir="$work/profile" --host-resolver-rules="MAP * ~NOTFOUND" \
  --window-size=1280,2400 --screenshot="$shot" "file://$work/$page" >chromium.log 2>&1 ||
  fail "chromium: $(tail -n 3 chromium.log)"
[ -f "$shot" ] || fail "no screenshot: $(tail -n 3 chromium.log)"
mkdir -p "$outdir" && cp "$shot" "$outdir/report.png"
shot_fail() { fail "$* (captures: $outdir/report.png)"; }
[ "$(identify -format '%w %h' "$shot")" = "1280 2400" ] || shot_fail "screenshot size"
histogram=$(convert "$shot" -format %c histogram:info:- | sort -rn)
count_of() { echo "$histogram" | grep -i "#$1 " | awk -F: '{ gsub(/ /, "", $1); print $1 }'; }
top=$(echo "$histogram" | head -n 2 | grep -Eo '#[0-9A-F]{6}' | sort | tr '\n' ' ')
[ "$top" = "#F6F5F1 #FFFFFF " ] || shot_fail "the two commonest colours are $top, not paper and white"
paper=$(count_of F6F5F1) white=$(count_of FFFFFF) accent=$(count_of 2F6F6B)
colours=$(echo "$histogram" | wc -l)
echo "paper $paper, white ${white:-0}, accent ${accent:-0}, $colours colours"
[ "${paper:-0}" -ge 1000000 ] || shot_fail "too little paper: ${paper:-0} pixels"
[ "${white:-0}" -ge 300000 ] || shot_fail "too little card white: ${white:-0} pixels"
[ "${accent:-0}" -ge 2000 ] || shot_fail "too little accent: ${accent:-0} pixels"
[ "$colours" -ge 300 ] || shot_fail "only $colours colours"

# A second report replaces the first; a folder with a file of its own is
# refused and keeps its files.
"$nnet" evaluate --networks networks.bin --test test.bin --report report >/dev/null 2>err.txt ||
  fail "a second report: $(cat err.txt)"
cp "$page" page-before.html
echo mine >report/notes.txt
"$nnet" evaluate --networks networks.bin --test test.bin --report report >/dev/null 2>err.txt &&
  fail "a folder with other files was replaced"
grep -q "report: the folder holds other files" err.txt || fail "refused with: $(cat err.txt)"
[ -f report/notes.txt ] && cmp -s "$page" page-before.html || fail "the refused folder changed"
echo "PASS: report of $(ls report | wc -l) files, screenshot in $outdir"
