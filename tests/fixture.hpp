// The library loaded into a fresh engine stand-in through the project's
// .gdextension file, levels up; on tear-down levels down, unloaded, and proven
// to have left nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "standin.hpp"

namespace quendrix_test {

inline const char *library_path() { return QUENDRIX_LIBRARY_PATH; }
// The .gdextension file of the built project layout, which names the copy of
// the library in its bin/.
inline const char *gdextension_path() { return QUENDRIX_GDEXTENSION_PATH; }

// The stand-in is quiet by default (Options::echo_reports is off): this has
// nothing left to do, and goes with its last caller.
inline void quiet() {}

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

inline void expect_clean_unload(standin::Engine &engine) {
  EXPECT_TRUE(engine.unload()) << "the library is still mapped";
  standin::Leftovers left = engine.leftovers();
  EXPECT_TRUE(left.empty()) << left.describe();
  expect_names_balanced(engine);
  // Faults a test read are the ones it meant.
  for (const standin::Fault &fault : engine.unread_faults()) ADD_FAILURE() << "fault: " << fault.what;
}

class Loaded : public ::testing::Test {
 protected:
  std::unique_ptr<standin::Engine> engine;
  bool levels_are_up = false;

  virtual standin::Options options() { return {}; }

  void SetUp() override {
    quiet();
    engine = std::make_unique<standin::Engine>(options());
    ASSERT_TRUE(engine->load_extension(gdextension_path())) << engine->load_error();
    engine->levels_up();
    levels_are_up = true;
  }

  void TearDown() override {
    if (!engine) return;
    if (levels_are_up) engine->levels_down();
    if (engine->loaded()) expect_clean_unload(*engine);
    engine.reset();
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
    if (object) EXPECT_TRUE(engine->unreference(object));
    Loaded::TearDown();
  }
};

}  // namespace quendrix_test
