// What the tests share: the paths of what they load, the ping oracle, the
// checks that an engine ends clean, the call log as text, and the fixtures:
// fresh engines one after another, and the library loaded into one through
// the project's .gdextension file, levels up; on tear-down levels down,
// unloaded, and proven to have left nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin.hpp"

namespace quendrix_test {

inline const char *library_path() { return QUENDRIX_LIBRARY_PATH; }
// The .gdextension file of the built project layout, which names the copy of
// the library in its bin/.
inline const char *gdextension_path() { return QUENDRIX_GDEXTENSION_PATH; }
// The tests' second extension library: the same bindings and class, with
// entry points that take the paths the library itself never does.
inline const char *const probe_path = QUENDRIX_PROBE_PATH;

// What ping answers an engine integer: its low 32 bits times 1000 plus 251 in
// 32-bit arithmetic, widened back to 64 bits.
inline int64_t expected_ping(int64_t argument) { return int32_t(uint32_t(argument) * 1000u + 251u); }

// An engine that goes with leftovers no one read, a fault no one saw or the
// library still mapped fails the test that let it go.
inline void report_unchecked(const std::string &what) { ADD_FAILURE() << "unchecked at engine end: " << what; }
inline const bool unchecked_ends_fail = (standin::Engine::on_unchecked_unload(&report_unchecked), true);

// Every string name made is released exactly as often, by text.
inline void expect_names_balanced(const standin::Engine &engine) {
  std::map<std::string, int> balance;
  for (const std::string &made : engine.string_names_made()) balance[made]++;
  for (const std::string &released : engine.string_names_released()) balance[released]--;
  for (const auto &[text, count] : balance) EXPECT_EQ(count, 0) << "string name \"" << text << "\"";
}

// With the library gone: nothing left behind, every name released, and no
// fault but those the test read.
inline void expect_nothing_left(standin::Engine &engine) {
  standin::Leftovers left = engine.leftovers();
  EXPECT_TRUE(left.empty()) << left.describe();
  expect_names_balanced(engine);
  // Faults a test read are the ones it meant.
  for (const standin::Fault &fault : engine.unread_faults()) ADD_FAILURE() << "fault: " << fault.what;
}

// A refused load leaves the initialization record as the engine filled it.
inline void expect_record_untouched(standin::Engine &engine) {
  const gdx_init_record &record = engine.init_record();
  const gdx_init_record marker = standin::Engine::marker_record();
  EXPECT_EQ(record.minimum_level, marker.minimum_level);
  EXPECT_EQ(record.userdata, marker.userdata);
  EXPECT_EQ(record.initialize, marker.initialize);
  EXPECT_EQ(record.deinitialize, marker.deinitialize);
}

// Loads the probe's scenario `entry`, which the library itself refuses: no
// file or symbol trouble, and the initialization record as the engine filled it.
inline void expect_probe_refuses(standin::Engine &engine, const char *entry) {
  EXPECT_FALSE(engine.load(probe_path, entry));
  EXPECT_TRUE(engine.load_error().empty()) << engine.load_error();
  expect_record_untouched(engine);
}

inline void expect_clean_unload(standin::Engine &engine) {
  EXPECT_TRUE(engine.unload()) << "the library is still mapped";
  expect_nothing_left(engine);
}

// A call log as text, one "function detail" a call. An unpadded block's size
// is the bindings' own layout, so the log gives its flag alone; a padded block
// is one of the arrays whose size the engine can tell (the argument-type list,
// property arrays) and keeps it.
inline std::vector<std::string> call_texts(const std::vector<standin::Call> &calls) {
  std::vector<std::string> log;
  for (const standin::Call &c : calls) {
    std::string detail = c.detail;
    if (c.function == "mem_alloc2" && detail.size() > 6 && detail.compare(detail.size() - 6, 6, " pad=0") == 0)
      detail = "pad=0";
    log.push_back(detail.empty() ? c.function : c.function + " " + detail);
  }
  return log;
}

// What `step` asked of the engine, in order.
template <class Step>
std::vector<std::string> log_of(standin::Engine &engine, Step step) {
  engine.clear_calls();
  step();
  return call_texts(engine.calls());
}

// One engine after another (a table, one per row): each new engine comes only
// once the last is proven clean, as is the last at the test's end.
class FreshEngine : public ::testing::Test {
 protected:
  std::unique_ptr<standin::Engine> engine;
  bool levels_are_up = false;  // then they are taken down before the engine finishes

  standin::Engine &fresh_engine(const standin::Options &options = {}) {
    finish();
    engine = std::make_unique<standin::Engine>(options);
    return *engine;
  }
  // Levels down if they are up, and a library still loaded unloaded and
  // proven to have left nothing behind.
  void finish() {
    if (!engine) return;
    if (levels_are_up) engine->levels_down();
    levels_are_up = false;
    if (engine->loaded()) expect_clean_unload(*engine);
    engine.reset();
  }
  void TearDown() override { finish(); }
};

class Loaded : public FreshEngine {
 protected:
  virtual standin::Options options() { return {}; }

  void SetUp() override {
    fresh_engine(options());
    ASSERT_TRUE(engine->load_extension(gdextension_path())) << engine->load_error();
    engine->levels_up();
    levels_are_up = true;
  }

  const standin::ExtensionClass &spike() {
    const standin::ExtensionClass *c = engine->extension_class("QuendrixSpike");
    if (!c) throw std::runtime_error("QuendrixSpike is not registered");
    return *c;
  }
};

// The same, with one QuendrixSpike instance for the test to drive by hand.
class LoadedInstance : public Loaded {
 protected:
  gdx_object object = nullptr;
  gdx_instance instance = nullptr;
  const gdx_class_info *info = nullptr;

  void SetUp() override {
    Loaded::SetUp();
    object = engine->create("QuendrixSpike", true);
    instance = engine->instance_of(object);
    info = &spike().info;
  }
  void TearDown() override {
    if (object) {
      EXPECT_TRUE(engine->unreference(object));
    }
    FreshEngine::TearDown();
  }
};

}  // namespace quendrix_test
