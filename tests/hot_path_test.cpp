// What the pointer call and an object's life cost the engine, exactly.
// Every interface call takes the stand-in's lock, and the library has no lock
// of its own on these paths, so a call that makes no interface call takes no
// lock at all.
#include <cstdint>
#include <string>
#include <vector>

#include "cost.hpp"
#include "fixture.hpp"

namespace quendrix_test {
namespace {

class HotPath : public Loaded {
 protected:
  template <class Step>
  Cost cost_of(Step step) {
    return quendrix_test::cost_of(*engine, step);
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
    EXPECT_EQ(result, expected_ping(argument));
    EXPECT_EQ(c.blocks_taken, 0u);
    EXPECT_TRUE(c.names_made.empty());
    EXPECT_TRUE(c.calls.empty()) << c.calls.size() << " interface calls, the first " << c.calls[0].function;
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
    EXPECT_FALSE(engine->blocks_taken_list().back().second) << "instances are taken unpadded";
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
