// Variant calls of ping with any number of arguments of any kind the engine
// makes, on the run's instance or on one made for the input alone.
#include <vector>

#include "harness.hpp"

using namespace quendrix_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Harness &h = harness();
  Input in(data, size);
  uint8_t head = in.byte();
  bool own_instance = head & 0x80;
  size_t count = head % 17;
  std::vector<standin::Value> args;
  for (size_t i = 0; i < count; i++) args.push_back(in.value());

  gdx_object object = own_instance ? h.engine->create("QuendrixSpike", head & 0x40) : h.object;
  require(object != nullptr, "creation gives an object");
  gdx_call_error error{-1, -1, -1};
  standin::Value result = h.engine->call(object, "ping", args, &error);
  if (args.empty()) {
    require(error.error == GDX_CALL_TOO_FEW_ARGUMENTS && error.expected == 1, "no argument: too few");
    require(result.type == GDX_TYPE_NIL, "no argument: a nil result");
  } else {
    require(error.error == GDX_CALL_OK, "the call succeeds");
    require(result.type == GDX_TYPE_INT, "an integer result");
    require(result.i == expected_ping(h, args[0]), "ping of the engine's integer of the first argument");
  }
  if (own_instance) require(h.engine->unreference(object), "the input's instance is freed");
  after_input(h);
  return 0;
}
