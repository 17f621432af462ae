/*
 * Keeps one loaded library going through a whole fuzzing run and checks it after each input and at
 * exit. The first harness() call loads the library, makes one QuendrixSpike and notes the block
 * count and leftovers as a baseline. after_input compares against that baseline, and finish, run
 * at exit, takes everything down and expects nothing left. Input turns raw bytes into values, and
 * expected_ping works out the answer a call should give.
 */
#include "harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quendrix_fuzz {

void require(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz: check failed: %s\n", what);
  // abort runs no exit handlers, so finish does not run after a failed check.
  std::abort();
}

static Harness *g_harness = nullptr;

// Takes down in the reverse order of start: the object, the levels, then the library. Leftovers
// are read only after the unload, and the engine must outlive all of these checks.
static void finish() {
  Harness &h = *g_harness;
  require(h.engine->unreference(h.object), "the run's instance outlived its reference");
  h.engine->levels_down();
  require(h.engine->unload(), "the library is still mapped after unload");
  standin::Leftovers left = h.engine->leftovers();
  if (!left.empty()) std::fprintf(stderr, "fuzz: left behind: %s\n", left.describe().c_str());
  require(left.empty(), "nothing left behind at unload");
  require(h.engine->faults().empty(), "no fault at unload");
  std::fprintf(stderr, "fuzz: %ld inputs, library unloaded, nothing left behind\n", h.inputs);
  delete h.engine;
  delete g_harness;
  g_harness = nullptr;
}

static Harness *start() {
  standin::Options options;
  options.record_calls = false;  // flat memory over millions of inputs
  auto *h = new Harness;
  h->engine = new standin::Engine(options);
  if (!h->engine->load(QUENDRIX_LIBRARY_PATH)) {
    std::fprintf(stderr, "fuzz: cannot load %s: %s\n", QUENDRIX_LIBRARY_PATH, h->engine->load_error().c_str());
    std::abort();
  }
  h->engine->levels_up();
  h->spike = h->engine->extension_class("QuendrixSpike");
  require(h->spike && h->spike->method("ping"), "QuendrixSpike::ping is registered");
  h->object = h->engine->create("QuendrixSpike", true);
  h->instance = h->engine->instance_of(h->object);
  require(h->instance != nullptr, "QuendrixSpike gives an instance");
  // The baseline is taken once the instance exists, so its blocks count as normal between inputs.
  h->blocks = h->engine->live_blocks();
  h->leftovers = h->engine->leftovers().describe();
  std::atexit(finish);
  return h;
}

Harness &harness() {
  if (!g_harness) g_harness = start();
  return *g_harness;
}

void after_input(Harness &h) {
  h.inputs++;
  require(h.engine->faults().empty(), "no fault");
  require(h.engine->errors().empty(), "no error report");
  require(h.engine->live_blocks() == h.blocks, "every block back after the input");
  // Blocks are counted after every input, but the full description is built and compared only at
  // inputs 4096, 8192 and so on.
  if (h.inputs % 4096 == 0) require(h.engine->leftovers().describe() == h.leftovers, "leftovers as before");
}

uint32_t Input::u32() {
  uint32_t v = 0;
  // The first byte is the highest: 01 02 03 04 gives 0x01020304, and an input that ends after 01
  // gives 0x01000000.
  for (int i = 0; i < 4; i++) v = v << 8 | byte();
  return v;
}

uint64_t Input::u64() { return uint64_t(u32()) << 32 | u32(); }

std::string Input::text() {
  size_t n = byte();
  std::string out;
  while (n-- && p_ < end_) out += char(*p_++);
  return out;
}

standin::Value Input::value() {
  // A spent input reads as byte 0, so any further values are nil.
  switch (byte() % 6) {
    case 0: return standin::Value::nil();
    case 1: return standin::Value::boolean(byte() & 1);
    case 2: return standin::Value::integer(int64_t(u64()));
    case 3: {
      uint64_t bits = u64();
      double f;
      std::memcpy(&f, &bits, sizeof f);  // any double: NaNs, infinities, denormals
      return standin::Value::real(f);
    }
    case 4: return standin::Value::string(text());
    default: return standin::Value::string_name(text());
  }
}

int64_t expected_ping(Harness &h, const standin::Value &argument) {
  // Looked up once, on the first call, when h's engine is already live; without one the
  // constructor would answer null.
  static auto to_type = reinterpret_cast<gdx_fn_get_variant_to_type_constructor>(
      standin::Engine::lookup("get_variant_to_type_constructor"));
  static gdx_to_type_fn to_int = to_type(GDX_TYPE_INT);
  void *variant = h.engine->new_variant(argument);
  int64_t value = 0;
  to_int(&value, variant);
  h.engine->destroy_variant(variant);
  // Cut to 32 bits, then multiplied as unsigned so that overflow wraps instead of being undefined:
  // 7 gives 7251, and 3000000 gives 3000000251, which wraps to -1294967045.
  return int32_t(uint32_t(int32_t(value)) * 1000u + 251u);
}

}  // namespace quendrix_fuzz
