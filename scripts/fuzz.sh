#!/usr/bin/env bash
# Usage: scripts/fuzz.sh [--long]
# Builds the libFuzzer targets (preset fuzz: clang, the library and the
# stand-in under AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# them side by side: 30 s each, at most 5,000,000 inputs; --long: 15 minutes
# each, unbounded in inputs. FUZZ_SECONDS overrides the time. A crash, a
# sanitizer report, a failed check or anything left behind at the end fails.
# Corpora grow in build/fuzz/corpus/, crashing inputs land in
# build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=30
runs=5000000
case ${1:-} in
  "") ;;
  --long) seconds=900; runs=-1 ;;
  *) echo "usage: $0 [--long]" >&2; exit 2 ;;
esac
seconds=${FUZZ_SECONDS:-$seconds}
targets=(variant_call validate_property)

cmake --preset fuzz --log-level=WARNING
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

# The at-exit leak check stays on; the per-input one would rescan the heap
# whenever the stand-in keeps a name it was shown, which it does for good.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
symbolizer=$(command -v llvm-symbolizer || compgen -G '/usr/lib/llvm-*/bin/llvm-symbolizer' | tail -n 1 || true)
[[ -z $symbolizer ]] || export ASAN_SYMBOLIZER_PATH=$symbolizer
out=build/fuzz
mkdir -p "$out/artifacts"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  "$out/fuzz/fuzz_$t" -max_total_time="$seconds" -runs="$runs" -detect_leaks=0 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$t-" "$out/corpus/$t" >"$out/$t.log" 2>&1 &
  pids+=($!)
done

passed=0
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  done_line=$(grep -E '^Done [0-9]+ runs' "$out/$t.log" | tail -n 1 || true)
  end_line=$(grep -E '^fuzz: ' "$out/$t.log" | tail -n 1 || true)
  if ((status == 0)) && [[ $end_line == *"nothing left behind"* ]]; then
    passed=$((passed + 1))
    echo "fuzz $t: ${done_line:-?}; ${end_line#fuzz: }"
  else
    failed=$((failed + 1))
    echo "fuzz $t: FAILED (exit $status); the end of $out/$t.log:" >&2
    tail -n 40 "$out/$t.log" >&2
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
