// Instances made, called and freed on many threads at once: each creation
// attaches its own instance, and threads that free what others made leave
// nothing behind.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "cycles.hpp"
#include "fixture.hpp"

namespace quendrix_test {
namespace {

class Threads : public Loaded {};

TEST_F(Threads, EachCreationAttachesItsOwnInstance) {
  constexpr int threads = 8, per_thread = 100;
  std::atomic<int> ready{0}, wrong{0};
  std::vector<std::vector<gdx_object>> objects(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      ready++;
      // Spins until all eight threads have arrived, so the creations overlap.
      while (ready.load() < threads) {
      }
      for (int i = 0; i < per_thread; i++) {
        gdx_object object = engine->create("QuendrixSpike", i % 2 == 0);
        gdx_instance instance = engine->instance_of(object);
        if (!instance || engine->binding_of(object, engine->token()) != instance ||
            engine->extension_class_of(object) != "QuendrixSpike")
          wrong++;
        // Distinct for every object, so a result from another instance's call would show.
        int64_t v = t * 100000 + i;
        if (engine->ptrcall_int(object, "ping", v) != expected_ping(v)) wrong++;
        gdx_call_error error{};
        standin::Value r = engine->call(object, "ping", {standin::Value::integer(v)}, &error);
        if (error.error != GDX_CALL_OK || r.i != expected_ping(v)) wrong++;
        // The outer vector is sized beforehand and each thread appends only to its own list, so no
        // lock is needed.
        objects[size_t(t)].push_back(object);
      }
    });
  for (std::thread &t : pool) t.join();
  EXPECT_EQ(wrong.load(), 0);

  // All 800 objects are still alive, so no instance address can have been reused.
  std::set<gdx_instance> distinct;
  for (auto &list : objects)
    for (gdx_object o : list) distinct.insert(engine->instance_of(o));
  EXPECT_EQ(distinct.size(), size_t(threads * per_thread));

  pool.clear();
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      for (gdx_object o : objects[size_t(t)])
        if (!engine->unreference(o)) wrong++;
    });
  for (std::thread &t : pool) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Many threads creating, calling by both kinds of call and freeing at once,
// each freeing instances that others made.
TEST_F(Threads, CreateCallAndFreeAtOnceGiveEveryBlockBack) {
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
