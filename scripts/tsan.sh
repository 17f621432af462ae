#!/usr/bin/env bash
# Usage: scripts/tsan.sh
# Builds the suite with ThreadSanitizer (preset tsan) and runs the tests that
# use threads under it, with a short stress run among them. Any report fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/gtest-picked.sh

cmake --preset tsan --log-level=WARNING
cmake --build --preset tsan
bin=build/tsan/quendrix_tests
log=build/tsan/tsan.log
if ! ldd "$bin" | grep -q libtsan; then
  echo "tsan: $bin is not linked with ThreadSanitizer" >&2
  exit 1
fi

filter='Threads.*:Probe.ClassNameMadeOnceUnderContention:Stress.*'
picked=$(gtest_picked "$bin" "$filter" --gtest_also_run_disabled_tests)
status=0
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=66" \
  QUENDRIX_STRESS_CYCLES=2000 QUENDRIX_STRESS_SECONDS=60 \
  "$bin" --gtest_also_run_disabled_tests --gtest_filter="$filter" >"$log" 2>&1 || status=$?
cat "$log"

reports=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
problem=""
((reports == 0)) || problem="$reports ThreadSanitizer report(s)"
gtest_verdict tsan "$log" "$picked" "$status" "$problem"
