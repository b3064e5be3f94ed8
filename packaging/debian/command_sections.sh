#!/bin/bash
# command_sections.sh NNET: the COMMANDS section of nnet's manual page, as a
# help2man include file on standard output: every command that `nnet help`
# lists, with what `nnet help COMMAND` says of it, in roff.
set -euo pipefail
nnet=$1

commands=$("$nnet" help | awk '/^commands:/ { on = 1; next } on && /^$/ { exit } on { print $1 }')
[ -n "$commands" ] || { echo "$0: '$nnet help' lists no commands" >&2; exit 1; }

echo "[COMMANDS]"
for command in $commands; do
  "$nnet" help "$command" | awk -v command="$command" '
    # Roff escapes: backslashes, the hyphens of an option (a hyphen that
    # starts a word, or follows such a hyphen), and a dot or an apostrophe
    # that would start a request.
    function text(s,   out, i, c, before) {
      gsub(/\\/, "\\e", s)
      out = ""
      before = " "
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "-" && index(" [(|\047-", before) > 0) { out = out "\\-"; c = "-" }
        else out = out c
        before = c
      }
      return out ~ /^[.\047]/ ? "\\&" out : out
    }
    # The word and the rest of "--option VALUE".
    function first(s) { sub(/ .*/, "", s); return s }
    function rest(s) { return sub(/^[^ ]* /, "", s) ? s : "" }
    BEGIN { print ".SS " command; part = "usage" }
    part == "usage" && /^usage: / { sub(/^usage: /, ""); print ".nf"; print text($0); next }
    part == "usage" && /^ / { sub(/^ +/, "    "); print text($0); next }
    part == "usage" { print ".fi"; part = "text" }
    /^$/ { print ".PP"; next }
    # "  --option VALUE  what it does" or the option alone on its line.
    /^  -/ {
      line = $0
      sub(/^ +/, "", line)
      term = line; what = ""
      if (match(line, /  +/)) { term = substr(line, 1, RSTART - 1); what = substr(line, RSTART + RLENGTH) }
      print ".TP"
      print "\\fB" text(first(term)) "\\fR" (rest(term) != "" ? " \\fI" text(rest(term)) "\\fR" : "")
      if (what != "") print text(what)
      next
    }
    /^   / { sub(/^ +/, ""); print text($0); next }
    { print text($0) }
    END { if (part == "usage") print ".fi" }
  '
done
