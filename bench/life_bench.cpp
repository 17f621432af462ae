// An instance's life, and the library's.
#include <benchmark/benchmark.h>

#include "session.hpp"

namespace quendrix_bench {
namespace {

void create_free(benchmark::State &state) {
  // The load and the levels stay outside the timed loop; each iteration pays for one creation and
  // one release.
  Session session;
  standin::Engine &engine = session.engine();
  for (auto _ : state) {
    gdx_object object = engine.create("QuendrixSpike", true);
    if (!engine.unreference(object)) fail("a new instance outlived its only reference");
  }
}

void load_levels_unload(benchmark::State &state) {
  // One engine serves every round. level_down_and_unload aborts on leftovers or faults, so a round
  // that went wrong never runs into the next load.
  standin::Engine engine(quiet_options());
  for (auto _ : state) {
    load_and_level_up(engine);
    level_down_and_unload(engine);
  }
}

}  // namespace

BENCHMARK(create_free);
BENCHMARK(load_levels_unload)->Unit(benchmark::kMicrosecond);

}  // namespace quendrix_bench
