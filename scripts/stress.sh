#!/usr/bin/env bash
# Usage: scripts/stress.sh [PRESET]
# The stress run: QUENDRIX_STRESS_THREADS threads (8), each making
# QUENDRIX_STRESS_CYCLES create-call-free cycles (100000), stopped after
# QUENDRIX_STRESS_SECONDS (120) whichever comes first; then the library is
# unloaded and must have left nothing behind. PRESET is the build to run it
# in (dev; asan is slower by four).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/gtest-picked.sh

preset=${1:-dev}
cmake --preset "$preset" --log-level=WARNING
cmake --build --preset "$preset" --target quendrix_tests
log=build/$preset/stress.log

export QUENDRIX_STRESS_THREADS=${QUENDRIX_STRESS_THREADS:-8}
export QUENDRIX_STRESS_CYCLES=${QUENDRIX_STRESS_CYCLES:-100000}
export QUENDRIX_STRESS_SECONDS=${QUENDRIX_STRESS_SECONDS:-120}
bin=build/$preset/quendrix_tests
filter='Stress.*'
picked=$(gtest_picked "$bin" "$filter" --gtest_also_run_disabled_tests)
status=0
"$bin" --gtest_also_run_disabled_tests --gtest_filter="$filter" >"$log" 2>&1 || status=$?
cat "$log"

gtest_verdict stress "$log" "$picked" "$status"
