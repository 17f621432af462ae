// What the hot paths cost the engine, exactly: blocks from its allocator,
// string names and interface calls, counted by the stand-in around each call.
// Every interface call takes the stand-in's lock, and the library has no lock
// of its own on these paths, so a call that makes no interface call takes no
// lock at all.
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace quendrix_test {
namespace {

using standin::Value;

// The stand-in's counters before a step, and what the step added to them.
struct Cost {
  size_t blocks_taken = 0;
  std::vector<std::string> names_made, names_released;
  std::vector<standin::Call> calls;
};

class HotPath : public Loaded {
 protected:
  template <class Step>
  Cost cost_of(Step step) {
    size_t taken = engine->blocks_taken();
    size_t made = engine->string_names_made().size();
    size_t released = engine->string_names_released().size();
    engine->clear_calls();
    step();
    Cost c;
    c.blocks_taken = engine->blocks_taken() - taken;
    std::vector<std::string> all_made = engine->string_names_made();
    std::vector<std::string> all_released = engine->string_names_released();
    c.names_made.assign(all_made.begin() + std::ptrdiff_t(made), all_made.end());
    c.names_released.assign(all_released.begin() + std::ptrdiff_t(released), all_released.end());
    c.calls = engine->calls();
    return c;
  }

  const standin::Method &ping() {
    const standin::Method *m = spike().method("ping");
    if (!m) throw std::runtime_error("ping is not registered");
    return *m;
  }
};

TEST_F(HotPath, PointerCallMakesNoInterfaceCall) {
  gdx_object object = engine->create("QuendrixSpike", true);
  gdx_instance instance = engine->instance_of(object);
  const standin::Method &m = ping();
  for (int64_t argument : {int64_t(7), int64_t(-1), int64_t(4294967301LL)}) {
    SCOPED_TRACE(argument);
    int64_t result = 0;
    const gdx_cptr args[1] = {&argument};
    Cost c = cost_of([&] { m.ptrcall(m.userdata, instance, args, &result); });
    EXPECT_EQ(result, int64_t(int32_t(uint32_t(argument) * 1000u + 251u)));
    EXPECT_EQ(c.blocks_taken, 0u);
    EXPECT_TRUE(c.names_made.empty());
    EXPECT_TRUE(c.calls.empty()) << c.calls.size() << " interface calls, the first " << c.calls[0].function;
  }
  EXPECT_TRUE(engine->unreference(object));
}

TEST_F(HotPath, VariantCallTakesNoBlockAndMakesNoName) {
  struct Case {
    const char *what;
    std::vector<Value> args;
  } cases[] = {
      {"int", {Value::integer(7)}},
      {"float", {Value::real(-3.5)}},
      {"bool", {Value::boolean(true)}},
      {"nil", {Value::nil()}},
      {"String", {Value::string("12")}},
      {"StringName", {Value::string_name("ping")}},
      {"one too many", {Value::integer(7), Value::string("extra")}},
      {"none", {}},
  };
  gdx_object object = engine->create("QuendrixSpike", true);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    gdx_call_error error{};
    Cost c = cost_of([&] { engine->call(object, "ping", k.args, &error); });
    EXPECT_EQ(error.error, k.args.empty() ? GDX_CALL_TOO_FEW_ARGUMENTS : GDX_CALL_OK);
    EXPECT_EQ(c.blocks_taken, 0u);
    EXPECT_TRUE(c.names_made.empty()) << "made \"" << c.names_made[0] << "\"";
    EXPECT_TRUE(c.names_released.empty());
    // Variants only: no string, no name, no allocation, nothing that locks
    // anything but the engine's own variant tables.
    for (const standin::Call &call : c.calls)
      EXPECT_EQ(call.function.rfind("variant", 0), 0u) << call.function << " " << call.detail;
  }
  EXPECT_TRUE(engine->unreference(object));
}

TEST_F(HotPath, CreationTakesOneBlockAndOneTemporaryName) {
  // The first creation that notifies also looks up Object's notification
  // bind, once per load; from then on every creation costs the same.
  struct Round {
    bool notify;
    std::vector<std::string> names;
  } rounds[] = {
      {false, {"RefCounted"}},
      {true, {"RefCounted", "notification"}},
      {true, {"RefCounted"}},
      {false, {"RefCounted"}},
      {true, {"RefCounted"}},
  };
  for (const Round &r : rounds) {
    SCOPED_TRACE(r.notify ? "notify" : "no notify");
    gdx_object object = nullptr;
    Cost made = cost_of([&] { object = engine->create("QuendrixSpike", r.notify); });
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(made.blocks_taken, 1u);
    EXPECT_EQ(made.names_made, r.names);
    EXPECT_EQ(made.names_released, r.names) << "each made for the creation alone";

    size_t live = engine->live_blocks();
    Cost freed = cost_of([&] { EXPECT_TRUE(engine->unreference(object)); });
    EXPECT_EQ(freed.blocks_taken, 0u);
    EXPECT_EQ(engine->live_blocks(), live - 1);
    EXPECT_TRUE(freed.names_made.empty());
    EXPECT_TRUE(freed.names_released.empty());
  }
}

}  // namespace
}  // namespace quendrix_test
