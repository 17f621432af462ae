// What one step costs the engine, exactly: blocks from its allocator, string
// names made and released, and the interface and builtin calls, counted by
// the stand-in around the step.
#pragma once

#include <string>
#include <vector>

#include "standin.hpp"

namespace quendrix_test {

struct Cost {
  size_t blocks_taken = 0;
  std::vector<std::string> names_made, names_released;
  std::vector<standin::Call> calls;
};

template <class Step>
Cost cost_of(standin::Engine &engine, Step step) {
  size_t taken = engine.blocks_taken();
  size_t made = engine.string_names_made().size();
  size_t released = engine.string_names_released().size();
  engine.clear_calls();
  step();
  Cost c;
  c.blocks_taken = engine.blocks_taken() - taken;
  std::vector<std::string> all_made = engine.string_names_made();
  std::vector<std::string> all_released = engine.string_names_released();
  c.names_made.assign(all_made.begin() + std::ptrdiff_t(made), all_made.end());
  c.names_released.assign(all_released.begin() + std::ptrdiff_t(released), all_released.end());
  c.calls = engine.calls();
  return c;
}

}  // namespace quendrix_test
