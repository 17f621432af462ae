// What both fuzz targets share: one library loaded for the whole run with one
// instance made, a reader that turns input bytes into engine values, and the
// checks after each input and at the end of the run. A failed check aborts,
// which libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "standin.hpp"

namespace quendrix_fuzz {

struct Harness {
  standin::Engine *engine = nullptr;
  gdx_object object = nullptr;
  gdx_instance instance = nullptr;
  const standin::ExtensionClass *spike = nullptr;
  size_t blocks = 0;       // live blocks between inputs
  std::string leftovers;   // the leftovers' description between inputs
  long inputs = 0;
};

// Loads and levels up on the first call; unloads and checks at exit.
Harness &harness();
void require(bool ok, const char *what);
// After each input: no fault, no error report, no block more than before;
// now and then the whole of the leftovers too.
void after_input(Harness &h);

// Bytes to values; reads zeros once the input runs out.
class Input {
 public:
  Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  uint32_t u32();
  uint64_t u64();
  std::string text();  // a length byte, then up to that many bytes
  standin::Value value();  // nil, bool, int, float, String or StringName

 private:
  const uint8_t *p_, *end_;
};

// ping's answer for an argument, by the engine's own conversion to integer.
int64_t expected_ping(Harness &h, const standin::Value &argument);

}  // namespace quendrix_fuzz
