// The benchmarks' main: Google Benchmark's own, plus --quendrix_tsv=PATH, a
// table of name, nanoseconds per iteration and iterations for scripts/bench.sh.
// With repetitions, the median stands for a case.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "session.hpp"

namespace {

struct Figure {
  double ns = 0;
  int64_t iterations = 0;
  bool median = false;
};

// Prints what the console reporter prints and keeps one figure for each function name, which main
// reads once the runs are over.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, Figure> figures;

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) record(run);
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  void record(const Run &run) {
    if (run.error_occurred) return;
    bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) return;
    // The key is the function name alone, so runs that differ only in their arguments would share
    // one entry.
    Figure &f = figures[run.run_name.function_name];
    // Once a median is stored, a plain run cannot replace it. Without a median, the last plain run
    // stands.
    if (f.median && !median) return;
    // The multiplier is how many of the run's units make a second: 2.5 in microseconds gives 2.5 *
    // 1e9 / 1e6 = 2500 ns.
    f.ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    f.iterations = run.iterations;
    f.median = median;
  }
};

// Moves the arguments it keeps down over the flag and shortens argc to match: of "bench
// --quendrix_tsv=a --x", "bench --x" is left with argc 2. If the flag is given twice, the last
// path wins.
std::string take_tsv_flag(int &argc, char **argv) {
  const char *flag = "--quendrix_tsv=";
  std::string path;
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
      path = argv[i] + std::strlen(flag);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return path;
}

bool write_tsv(const std::string &path, const std::map<std::string, Figure> &figures) {
  FILE *out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  for (const auto &[name, f] : figures)
    std::fprintf(out, "%s\t%.4f\t%lld\n", name.c_str(), f.ns, static_cast<long long>(f.iterations));
  // Buffered text may reach the disk only at the close, so a failure there counts as a failed
  // write.
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  quendrix_bench::set_library_path(QUENDRIX_LIBRARY_PATH);
  // This must come before the check for unrecognized arguments, which would refuse the flag and
  // end the program with 2.
  std::string tsv = take_tsv_flag(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  if (!tsv.empty() && !write_tsv(tsv, recorder.figures)) {
    std::fprintf(stderr, "bench: cannot write %s\n", tsv.c_str());
    return 1;
  }
  return 0;
}
