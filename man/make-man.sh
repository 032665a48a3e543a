#!/usr/bin/env bash
# Writes a manual page from its template: @VERSION@ becomes the version and, for quillon-cli,
# @COMMANDS@ becomes one entry per command of `quillon-cli --help`, so a new command is in the
# page as soon as it is in the program.
# Usage: make-man.sh TEMPLATE VERSION OUTPUT [QUILLON-CLI]
set -euo pipefail
template=$1 version=$2 output=$3 cli=${4:-}
commands=$(mktemp)
trap 'rm -f "$commands" "$output.tmp"' EXIT
if [ -n "$cli" ]; then
  # Help lists "  NAME USAGE" and then "      SUMMARY"; roff needs its backslashes, leading dots
  # and option dashes escaped.
  "$cli" --help | awk '
    function roff(s) {
      gsub(/\\/, "\\e", s)
      gsub(/-/, "\\-", s)
      if (s ~ /^[.\047]/) s = "\\&" s
      return s
    }
    /^Commands:/ { inside = 1; next }
    inside && /^$/ { inside = 0 }
    inside && /^  [^ ]/ {
      line = substr($0, 3)
      name = line; sub(/ .*/, "", name)
      usage = line; sub(/^[^ ]* ?/, "", usage)
      print ".TP"
      print "\\fB" roff(name) "\\fR " roff(usage)
      lines = 0
      next
    }
    # The first line is the summary; further lines (a command'"'"'s details) keep their own lines.
    inside && /^      / { sub(/^ +/, ""); if (lines++ > 0) print ".br"; print roff($0) }
  ' >"$commands"
  [ -s "$commands" ] || { echo "make-man: $cli --help lists no command" >&2; exit 1; }
fi
awk -v version="$version" -v commands="$commands" '
  /^@COMMANDS@$/ { while ((getline l < commands) > 0) print l; next }
  { gsub(/@VERSION@/, version); print }
' "$template" >"$output.tmp"
mv "$output.tmp" "$output"
