#!/usr/bin/env bash
# Sources the bash completion of quillon-cli and completes a few command lines against the built
# program: commands, options per command, a choice list, phone models and files by extension.
# Usage: completion_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
export LC_ALL=C
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/sub"
touch "$scratch/fw.bin" "$scratch/notes.txt" "$scratch/RING.MMF" "$scratch/fix.spf" "$scratch/pic.bmp"
cd "$scratch"
export QUILLON_HOME=$build/bin

# Prints the completions of the words given, the last one being completed, one a line, sorted.
complete_line() {
  bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _quillon_cli
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$source_dir/completion/quillon-cli" "$build/bin/quillon-cli" "$@"
}
failures=0
expect() {
  local want=$1; shift
  local got
  got=$(complete_line "$@" | paste -sd' ')
  if [ "$got" != "$want" ]; then
    echo "completion_test: quillon-cli ${*} -> '$got', expected '$want'" >&2
    failures=$((failures + 1))
  fi
}
expect "s3-to-bin" s3
expect "--version" --vers
expect "--wav" play x.mmf --w
expect "09 auto raw16 raw8 wbmp" image fw.bin --type ""
expect "D500 E720 X480" sounds fw.bin --model ""
expect "RING.MMF sub" play ""
expect "RING.MMF fix.spf fw.bin pic.bmp sub" find ""
expect "fix.spf sub" spf-info ""
expect "sub" --home ""
# Every command of --help is offered.
help_commands=$("$build/bin/quillon-cli" --help | awk '/^Commands:/ {f = 1; next} f && /^$/ {f = 0} f && /^  [^ ]/ {print $1}' | sort | paste -sd' ')
offered=$(complete_line "" | grep -v '^--' | paste -sd' ')
[ "$offered" = "$help_commands" ] || { echo "completion_test: commands offered: $offered" >&2; failures=$((failures + 1)); }
[ "$failures" = 0 ] || exit 1
echo "completion_test: completions as expected"
