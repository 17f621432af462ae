#!/usr/bin/env bash
# Usage: scripts/stress.sh [PRESET]
# The stress run: QUENDRIX_STRESS_THREADS threads (8), each making
# QUENDRIX_STRESS_CYCLES create-call-free cycles (100000), stopped after
# QUENDRIX_STRESS_SECONDS (120) whichever comes first; then the library is
# unloaded and must have left nothing behind. PRESET is the build to run it
# in (dev; asan is slower by four).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

preset=${1:-dev}
cmake --preset "$preset" --log-level=WARNING
cmake --build --preset "$preset" --target quendrix_tests
log=build/$preset/stress.log

export QUENDRIX_STRESS_THREADS=${QUENDRIX_STRESS_THREADS:-8}
export QUENDRIX_STRESS_CYCLES=${QUENDRIX_STRESS_CYCLES:-100000}
export QUENDRIX_STRESS_SECONDS=${QUENDRIX_STRESS_SECONDS:-120}
status=0
"build/$preset/quendrix_tests" --gtest_also_run_disabled_tests --gtest_filter='Stress.*' >"$log" 2>&1 || status=$?
cat "$log"

passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -n 1)
if ((status != 0)) || [[ -z $passed ]]; then
  echo "stress: 0 passed, 1 failed"
  exit 1
fi
echo "stress: $passed passed, 0 failed"
