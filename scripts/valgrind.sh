#!/usr/bin/env bash
# Usage: scripts/valgrind.sh
# The Linux debug suite in one process under valgrind's memcheck: any memory
# error, and any block definitely, indirectly or possibly lost, fails.
# Fair scheduling, since the tests' threads spin while they wait for each
# other and valgrind runs one thread at a time.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

cmake --preset dev --log-level=WARNING
cmake --build --preset dev --target quendrix_tests
log=build/dev/valgrind.log

status=0
valgrind --error-exitcode=1 --fair-sched=yes --leak-check=full \
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
  build/dev/quendrix_tests >"$log" 2>&1 || status=$?
grep -E '^\[ *(PASSED|FAILED) *\]|ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|in use at exit' "$log" || true

passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -n 1)
failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below:.*/\1/p' "$log" | tail -n 1)
if ((status != 0)); then
  echo "valgrind: errors or leaks, see $log" >&2
  echo "valgrind: ${passed:-0} passed, ${failed:-1} failed"
  exit 1
fi
echo "valgrind: ${passed:-0} passed, 0 failed"
