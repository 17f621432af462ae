#!/usr/bin/env bash
# Usage: scripts/bench.sh
# Builds the Release library with the benchmarks (preset bench) and the
# Windows DLL, runs the benchmarks (median of 5), counts instructions per call
# under callgrind, library and engine apart, and writes the table to
# build/bench/results.md. Times depend on the machine and its load; the
# instruction counts do not, nor on the checkout's folder or the caller's
# environment (see count below).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/library-file.sh

bash scripts/deps.sh all
cmake --preset bench --log-level=WARNING
cmake --build --preset bench --target quendrix_bench quendrix-instructions
cmake --preset windows --log-level=WARNING
cmake --build --preset windows

out=build/bench
bin=$out/bench
dll=$(library_file build/windows)
library=$(library_file "$out")

echo "bench: timing (median of 5 repetitions)"
"$bin/quendrix_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" --quendrix_tsv="$out/times.tsv" | tee "$out/bench.log"

# Instructions per call of CASE over N calls, split by object file: the
# library, the engine (the stand-in and the driving loop, in the
# executable) and the system libraries the engine calls (locks, malloc).
#
# The stand-in keeps its books (variants, blocks, objects, names) in hash
# tables keyed by address, so what a lookup or an erase costs depends on
# where the stack and the heap put things: the stack's start moves with the
# size of the environment (PWD and the rest), the heap's with the length of
# the library's path, which the loader and the stand-in copy. So the program
# is counted in a layout of its own: an empty environment, and the program
# and the library copied to a folder whose name has the same length
# everywhere.
valgrind=$(command -v valgrind)
stage=$(mktemp -d /tmp/quendrix-bench.XXXXXX)
trap 'rm -rf "$stage"' EXIT
cp "$bin/quendrix-instructions" "$library" "$stage/"
count() {
  local case=$1 n=$2 data=$PWD/$out/callgrind.$1.out log=$PWD/$out/callgrind.$1.log
  (cd "$stage" && env -i "$valgrind" --tool=callgrind --callgrind-out-file="$data" \
    --toggle-collect='quendrix_measured_*' "$stage/quendrix-instructions" "$case" "$n" \
    "$stage/$(basename "$library")") >"$log" 2>&1
  callgrind_annotate --inclusive=no --threshold=100 "$data" | awk -v n="$n" -v c="$case" \
    -v lib="$(basename "$library")" -v exe=quendrix-instructions '
    /^ *[0-9][0-9,]* +\(/ && /\]$/ {
      ir = $1; gsub(/,/, "", ir)
      object = $0; sub(/.*\[/, "", object); sub(/\]$/, "", object)
      if (index(object, lib)) l += ir; else if (index(object, exe)) e += ir; else s += ir
    }
    END { printf "%s\t%.1f\t%.1f\t%.1f\n", c, l / n, e / n, s / n }'
}
echo "bench: counting instructions under callgrind"
{
  count ptrcall 100000
  count limit 100000
  count variant_call 10000
  count create_free 10000
} >"$out/instructions.tsv"
cat "$out/instructions.tsv"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
{
  echo "# Benchmarks"
  echo
  echo "Measured $(date -u +%Y-%m-%d) on ${cpu:-an unnamed CPU} ($(nproc) cores), Release build;"
  echo "times are Google Benchmark's median of 5 repetitions, instructions are callgrind's"
  echo "count per call: library (the .so) + engine (the stand-in's executable) + system"
  echo "libraries (locks and the heap, reached from the stand-in)."
  echo
  awk -F '\t' '
    FNR == NR { ns[$1] = $2; next }
    { lib[$1] = $2; eng[$1] = $3; sys[$1] = $4 }
    function t(x) { return x >= 10000 ? sprintf("%.1f µs", x / 1000) : (x >= 100 ? sprintf("%.0f ns", x) : sprintf("%.2f ns", x)) }
    function ins(c) { return c in lib ? sprintf("%.0f + %.0f + %.0f = %.0f", lib[c], eng[c], sys[c], lib[c] + eng[c] + sys[c]) : "" }
    function row(name, time, ratio, c) { printf "| %s | %s | %s | %s |\n", name, time, ratio, ins(c) }
    END {
      print "| case | time | ratio | instructions per call: library + engine + system = total |"
      print "| --- | ---: | --- | ---: |"
      p = ns["ping_ptrcall"]; l = ns["ping_limit"]; v = ns["ping_variant_call"]; s = ns["ping_variant_call_standin_share"]
      ip = lib["ptrcall"] + eng["ptrcall"] + sys["ptrcall"]; il = lib["limit"] + eng["limit"] + sys["limit"]
      iv = lib["variant_call"] + eng["variant_call"] + sys["variant_call"]
      row("ping, pointer call", t(p), sprintf("%.2f × the limit (instructions %.2f); goal ≤ 1.5", p / l, ip / il), "ptrcall")
      row("the limit: the same arithmetic behind a function pointer", t(l), "1", "limit")
      row("ping, variant call", t(v), sprintf("%.0f × the pointer call", v / p), "variant_call")
      row("of which the stand-in'"'"'s own variant work", t(s), sprintf("%.0f %% of the variant call (instructions %.0f %%)", 100 * s / v, 100 * (eng["variant_call"] + sys["variant_call"]) / iv), "")
      row("creation and release of an instance", t(ns["create_free"]), "", "create_free")
      row("load, levels up, levels down, unload", t(ns["load_levels_unload"]), "", "")
    }' "$out/times.tsv" "$out/instructions.tsv"
  echo
  echo "Windows DLL, stripped: $(stat -c %s "$dll") bytes (budget 65536)."
} >"$out/results.md"
echo
cat "$out/results.md"
echo "bench: wrote $out/results.md"
