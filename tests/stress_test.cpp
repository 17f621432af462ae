// The stress run, off by default: scripts/stress.sh turns it on. Bounded by
// cycles and by time, whichever comes first:
//   QUENDRIX_STRESS_THREADS  threads (8)
//   QUENDRIX_STRESS_CYCLES   create-call-free cycles per thread (100000)
//   QUENDRIX_STRESS_SECONDS  wall time (120)
// The fixture then unloads and proves nothing was left behind.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cycles.hpp"
#include "fixture.hpp"

namespace quendrix_test {
namespace {

long setting(const char *name, long fallback) {
  const char *text = std::getenv(name);
  if (!text || !*text) return fallback;
  long value = std::strtol(text, nullptr, 10);
  return value > 0 ? value : fallback;
}

class Stress : public Loaded {
  // Millions of calls: the stand-in keeps its counts, not its logs.
  standin::Options options() override {
    standin::Options o;
    o.record_calls = false;
    return o;
  }
};

TEST_F(Stress, DISABLED_CreateCallFreeCyclesAnswerRightAndLeaveNothing) {
  int threads = int(setting("QUENDRIX_STRESS_THREADS", 8));
  long cycles = setting("QUENDRIX_STRESS_CYCLES", 100000);
  long seconds = setting("QUENDRIX_STRESS_SECONDS", 120);
  size_t live = engine->live_blocks();
  auto start = std::chrono::steady_clock::now();
  CycleReport report = run_cycles(*engine, threads, cycles, start + std::chrono::seconds(seconds));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("stress: %ld cycles on %d threads in %.1f s (%.0f per second)%s\n", report.cycles, threads, took,
              double(report.cycles) / took, report.out_of_time ? ", stopped by the time bound" : "");
  EXPECT_EQ(report.wrong, 0);
  if (!report.out_of_time) {
    EXPECT_EQ(report.cycles, long(threads) * cycles);
  }
  EXPECT_EQ(engine->live_blocks(), live);
  EXPECT_TRUE(engine->faults().empty());
}

}  // namespace
}  // namespace quendrix_test
