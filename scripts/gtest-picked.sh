# Sourced by the scripts that run a chosen part of the suite. GoogleTest
# reports a filter that picks nothing as "0 tests ... PASSED" with status 0,
# so a renamed test would drop out of such a run without a word: these say
# which tests a filter picks, whether each of them passed, and the verdict.

# gtest_picked PROGRAM FILTER [ARGUMENT ...]: the full names of the tests that
# FILTER picks, one a line. Fails, naming it, when a pattern of FILTER (its
# parts between colons) picks none.
gtest_picked() {
  local program=$1 filter=$2 pattern names all=""
  shift 2
  local -a patterns
  IFS=: read -ra patterns <<<"$filter"
  ((${#patterns[@]})) || { echo "gtest: empty filter" >&2; return 1; }
  for pattern in "${patterns[@]}"; do
    names=$("$program" "$@" --gtest_filter="$pattern" --gtest_list_tests | awk '
      /^[^ ]/ { suite = ($1 ~ /\.$/) ? $1 : ""; next }
      /^  [^ ]/ && suite != "" { print suite $1 }') || return 1
    if [[ -z $names ]]; then
      echo "gtest: '$pattern' picks no test of $program" >&2
      return 1
    fi
    all+=$names$'\n'
  done
  sed '/^$/d' <<<"$all" | sort -u
}

# gtest_unpassed LOG NAMES: those of NAMES (one a line) that have no line of
# success in LOG, a GoogleTest run's output.
gtest_unpassed() {
  local log=$1 name
  while read -r name; do
    [[ -z $name ]] || grep -qF "[       OK ] $name (" "$log" || echo "$name"
  done <<<"$2"
}

# gtest_verdict TOOL LOG NAMES STATUS [PROBLEM]: the verdict on a run of NAMES
# (one a line, as gtest_picked gives them) that ended with STATUS and wrote
# LOG. Prints "TOOL: N passed, M failed"; fails, naming the tests without a
# line of success, when there are any, when STATUS is not 0, or when PROBLEM
# (whatever else the caller found wrong, such as a sanitizer's reports) is set.
gtest_verdict() {
  local tool=$1 log=$2 names=$3 status=$4 problem=${5:-} count unpassed failed
  count=$(grep -c . <<<"$names" || true)
  unpassed=$(gtest_unpassed "$log" "$names")
  failed=$(grep -c . <<<"$unpassed" || true)
  if ((status != 0 || failed != 0)) || [[ -n $problem ]]; then
    echo "$tool: ${problem:+$problem, }exit status $status; not passed: $(paste -sd " " <<<"$unpassed")" >&2
    echo "$tool: $((count - failed)) passed, $failed failed"
    return 1
  fi
  echo "$tool: $count passed, 0 failed"
}
