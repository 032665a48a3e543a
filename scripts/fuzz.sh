#!/usr/bin/env bash
# Runs each fuzz target for a given time, one after the other, on its seeds (fuzz/corpus/<name>)
# and on what earlier runs found (<build>/corpus/<name>). A crash, a hang or a sanitizer report
# is kept as <build>/findings/<name>-*; the script ends with status 1 when any target found one.
# Usage: scripts/fuzz.sh BUILD SECONDS [TARGET...] (no target: all of them)
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/bin/fuzz_*; do targets+=("${f##*/fuzz_}"); done
fi
mkdir -p "$build/findings"
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  echo "== $t: $seconds s"
  if ! "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t-" "$build/corpus/$t" "fuzz/corpus/$t" 2>"$build/findings/$t.log"; then
    failed+=("$t")
    tail -n 40 "$build/findings/$t.log"
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$build/findings/$t.log" || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Findings in: ${failed[*]} (see $build/findings)"
  exit 1
fi
echo "No findings."
