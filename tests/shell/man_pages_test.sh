#!/usr/bin/env bash
# The manual pages against the programs: every command of `quillon-cli --help` and every option
# of `quillon --help` is in its page, the pages carry the programs' version and render cleanly.
# Usage: man_pages_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
cli=$build/bin/quillon-cli window=$build/bin/quillon
fail() { echo "man_pages_test: $*" >&2; exit 1; }
cli_page=$(gzip -dc "$build/man/quillon-cli.1.gz")
window_page=$(gzip -dc "$build/man/quillon.1.gz")

# The programs and their pages state the one version of the project.
[ "$("$cli" --version)" = "quillon-cli $version" ] || fail "quillon-cli --version: $("$cli" --version)"
[ "$(QT_QPA_PLATFORM=minimal "$window" --version)" = "quillon $version" ] ||
  fail "quillon --version: $("$window" --version 2>&1)"
# --version needs no display at all.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$window" --version)" = "quillon $version" ] ||
  fail "quillon --version needs a display"
grep -q "\"Quillon $version\"" <<<"$cli_page" || fail "quillon-cli.1 does not state version $version"
grep -q "\"Quillon $version\"" <<<"$window_page" || fail "quillon.1 does not state version $version"

# Bare, quillon-cli is a usage error: the usage on stderr, nothing on stdout, exit 2.
set +e
out=$("$cli" 2>"$build/man/bare.err"); code=$?
set -e
[ "$code" = 2 ] || fail "bare quillon-cli exits with $code"
[ -z "$out" ] || fail "bare quillon-cli writes on stdout"
grep -q '^Usage: quillon-cli' "$build/man/bare.err" || fail "bare quillon-cli prints no usage on stderr"
# The help is read whole first: `grep -q` stops at its first match, and under pipefail the
# writer's broken pipe would fail the test at random.
help=$("$cli" --help)
grep -q '^Usage: quillon-cli' <<<"$help" || fail "quillon-cli --help prints no usage on stdout"

commands=$(awk '/^Commands:/ {f = 1; next} f && /^$/ {f = 0} f && /^  [^ ]/ {print $1}' <<<"$help")
[ "$(wc -l <<<"$commands")" -gt 5 ] || fail "no commands read from quillon-cli --help"
for c in $commands; do
  grep -qF "\\fB${c//-/\\-}\\fR" <<<"$cli_page" || fail "quillon-cli.1 lacks the command $c"
done
window_help=$(QT_QPA_PLATFORM=minimal "$window" --help)
for o in $(grep -o -- '--[a-z][a-z-]*' <<<"$window_help" | sort -u); do
  grep -qF -- "${o//-/\\-}" <<<"$window_page" || fail "quillon.1 lacks the option $o"
done

# groff's own warnings are what lintian and man report as errors in a page.
if command -v groff >/dev/null; then
  for p in quillon quillon-cli; do
    warnings=$(gzip -dc "$build/man/$p.1.gz" | LC_ALL=C.UTF-8 groff -man -ww -z -K utf8 2>&1)
    [ -z "$warnings" ] || fail "$p.1: $warnings"
  done
fi
echo "man_pages_test: both pages match their programs"
