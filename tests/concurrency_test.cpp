// Many threads creating, calling by both kinds of call and freeing at once,
// each freeing instances that others made.
#include <chrono>

#include "cycles.hpp"
#include "fixture.hpp"

namespace quendrix_test {
namespace {

class Concurrency : public Loaded {};

TEST_F(Concurrency, CreateCallAndFreeAtOnce) {
  size_t live = engine->live_blocks();
  auto no_deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  CycleReport report = run_cycles(*engine, 8, 300, no_deadline);
  EXPECT_EQ(report.cycles, 8 * 300);
  EXPECT_EQ(report.wrong, 0);
  EXPECT_EQ(engine->live_blocks(), live) << "every instance gave its block back";
  EXPECT_TRUE(engine->faults().empty());
}

}  // namespace
}  // namespace quendrix_test
