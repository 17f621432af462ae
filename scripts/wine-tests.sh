#!/usr/bin/env bash
# Usage: scripts/wine-tests.sh BUILD-DIR [GTEST-ARGUMENT ...]
# Runs the cross-built test suite under Wine, all of it in one process, so
# the DLL is loaded and let go of by the one Windows loader many times over.
# Ends with GoogleTest's own summary and "windows: N passed, M failed, K
# skipped", and writes BUILD-DIR/wine-tests.passed: the names of the tests
# that passed or were skipped, one a line, sorted, from the suite's XML report
# (BUILD-DIR/wine-tests.xml).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

build=${1:?usage: $0 BUILD-DIR [GTEST-ARGUMENT ...]}
shift
suite=$build/quendrix_tests.exe
[[ -f $suite ]] || { echo "wine-tests: no such file: $suite" >&2; exit 1; }
log=$build/wine-tests.log
xml=$build/wine-tests.xml
rm -f "$xml" "$build/wine-tests.passed"

start=$(date +%s%N)
set +e
# Wine hands the program's text-mode output over with CRLF line ends.
bash "$here/wine.sh" "$suite" --gtest_brief=1 --gtest_output="xml:$xml" "$@" 2>&1 | tr -d '\r' | tee "$log"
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
if [[ ! -f $xml ]]; then
  echo "windows: the suite wrote no report to $xml" | tee -a "$log"
  exit $((status ? status : 1))
fi
# One <testcase> element a test, attributes in one line; a failed one holds a
# <failure>. Disabled tests are there too, as not run. The program writes the
# report in text mode: CRLF line ends.
awk '
  { sub(/\r$/, "") }
  function attr(key,   s) {
    if (!match(line, " " key "=\"[^\"]*\"")) return ""
    s = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'"'"'", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function close_case() { if (name != "" && ok && !failed) print name; name = "" }
  /<testcase / {
    line = $0
    name = attr("classname") "." attr("name")
    result = attr("result")
    ok = attr("status") == "run" && (result == "" || result == "completed" || result == "skipped")
    failed = 0
    if (line ~ /\/>[ \t]*$/) close_case()
    next
  }
  /<failure/ { failed = 1 }
  /<\/testcase>/ { close_case() }
' "$xml" | LC_ALL=C sort >"$build/wine-tests.passed"

tail=""
((status == 0)) || tail=", exit status $status"
echo "windows: ${passed:-0} passed, $((ran - ${passed:-0} - ${skipped:-0})) failed, ${skipped:-0} skipped (Wine run, fresh prefix included: $ms ms$tail)" | tee -a "$log"
exit "$status"
