#!/usr/bin/env bash
# Usage: scripts/wine-tests.sh BUILD-DIR [GTEST-ARGUMENT ...]
# Runs the cross-built test suite under Wine, all of it in one process, so
# the DLL is loaded and let go of by the one Windows loader many times over.
# Ends with GoogleTest's own summary and "windows: N passed, M failed, K
# skipped".
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

build=${1:?usage: $0 BUILD-DIR [GTEST-ARGUMENT ...]}
shift
suite=$build/quendrix_tests.exe
[[ -f $suite ]] || { echo "wine-tests: no such file: $suite" >&2; exit 1; }
log=$build/wine-tests.log

start=$(date +%s%N)
set +e
# Wine hands the program's text-mode output over with CRLF line ends.
bash "$here/wine.sh" "$suite" --gtest_brief=1 "$@" 2>&1 | tr -d '\r' | tee "$log"
status=${PIPESTATUS[0]}
set -e
ms=$(( ($(date +%s%N) - start) / 1000000 ))

# Brief output lists each failure but gives no count of them.
ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log" | tail -n 1)
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -n 1)
skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}[.,].*/\1/p' "$log" | tail -n 1)
if [[ -z $ran ]]; then
  echo "windows: no summary: the suite ended with status $status before it finished (Wine run: $ms ms)" | tee -a "$log"
  exit $((status ? status : 1))
fi
tail=""
((status == 0)) || tail=", exit status $status"
echo "windows: ${passed:-0} passed, $((ran - ${passed:-0} - ${skipped:-0})) failed, ${skipped:-0} skipped (Wine run, fresh prefix included: $ms ms$tail)" | tee -a "$log"
exit "$status"
