// Create-call-free cycles on many threads at once, as a busy engine makes
// them: each thread keeps a few instances alive, calls them by pointer and by
// variant, frees the oldest, and hands some to other threads to free.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "standin.hpp"

namespace quendrix_test {

struct CycleReport {
  long cycles = 0;  // over all threads
  long wrong = 0;   // answers or objects that were not what they should be
  bool out_of_time = false;
};

namespace cycles_detail {

struct Shared {
  explicit Shared(standin::Engine &e) : engine(e) {}
  standin::Engine &engine;
  std::mutex mu;
  std::vector<gdx_object> handed;  // made on one thread, freed on another
  std::atomic<long> cycles{0}, wrong{0};
  std::atomic<bool> out_of_time{false};
  std::atomic<int> ready{0};
};

inline void call_both_ways(Shared &s, gdx_object object, int64_t v) {
  if (s.engine.ptrcall_int(object, "ping", v) != expected_ping(v)) s.wrong++;
  gdx_call_error error{};
  bool as_text = v % 3 == 0;
  standin::Value argument = as_text ? standin::Value::string(std::to_string(v)) : standin::Value::integer(v);
  standin::Value r = s.engine.call(object, "ping", {argument}, &error);
  if (error.error != GDX_CALL_OK || r.type != GDX_TYPE_INT || r.i != expected_ping(v)) s.wrong++;
}

inline void release(Shared &s, gdx_object object) {
  if (!s.engine.unreference(object)) s.wrong++;
}

// Frees one handed-over object if another thread left one; returns whether.
inline bool free_handed(Shared &s) {
  gdx_object object = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.handed.empty()) return false;
    object = s.handed.back();
    s.handed.pop_back();
  }
  release(s, object);
  return true;
}

inline void cycle(Shared &s, std::deque<gdx_object> &alive, int thread, long i) {
  gdx_object object = s.engine.create("QuendrixSpike", i % 2 == 0);
  if (!object || s.engine.extension_class_of(object) != "QuendrixSpike") {
    s.wrong++;
    return;
  }
  call_both_ways(s, object, int64_t(thread) * 1000003 + i);
  alive.push_back(object);
  if (i % 5 == 0) {
    std::lock_guard<std::mutex> lock(s.mu);
    s.handed.push_back(alive.front());
    alive.pop_front();
  }
  if (alive.size() > 8) {
    release(s, alive.front());
    alive.pop_front();
  }
  free_handed(s);
}

inline void worker(Shared &s, int thread, int threads, long cycles, std::chrono::steady_clock::time_point deadline) {
  s.ready++;
  while (s.ready.load() < threads) std::this_thread::yield();
  std::deque<gdx_object> alive;
  long i = 0;
  for (; i < cycles; i++) {
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= deadline) {
      s.out_of_time = true;
      break;
    }
    cycle(s, alive, thread, i);
  }
  for (gdx_object object : alive) release(s, object);
  s.cycles += i;
}

}  // namespace cycles_detail

// Runs `threads` threads of at most `cycles` cycles each, stopping early at
// `deadline`; every instance is freed by the time it returns.
inline CycleReport run_cycles(standin::Engine &engine, int threads, long cycles,
                              std::chrono::steady_clock::time_point deadline) {
  cycles_detail::Shared shared{engine};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back(cycles_detail::worker, std::ref(shared), t, threads, cycles, deadline);
  for (std::thread &t : pool) t.join();
  while (cycles_detail::free_handed(shared)) {
  }
  return CycleReport{shared.cycles.load(), shared.wrong.load(), shared.out_of_time.load()};
}

}  // namespace quendrix_test
