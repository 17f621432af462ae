// The bindings' refusals and races, driven through the probe library: the
// same bindings and class, with entry points that take the paths the library
// itself never does.
#include <algorithm>

#include "fixture.hpp"

namespace quendrix_test {
namespace {

const char *const probe_path = QUENDRIX_PROBE_PATH;

class Probe : public ::testing::Test {
 protected:
  std::unique_ptr<standin::Engine> engine;
  size_t blocks_before_scene = 0;

  void start(const char *entry) {
    quiet();
    engine = std::make_unique<standin::Engine>();
    ASSERT_TRUE(engine->load(probe_path, entry)) << engine->load_error();
    engine->initialize_level(GDX_LEVEL_CORE);
    engine->initialize_level(GDX_LEVEL_SERVERS);
    blocks_before_scene = engine->live_blocks();
    engine->clear_calls();
    engine->initialize_level(GDX_LEVEL_SCENE);
    engine->initialize_level(GDX_LEVEL_EDITOR);
  }
  void TearDown() override {
    if (!engine) return;
    engine->levels_down();
    expect_clean_unload(*engine);
  }

  void expect_refusal(const std::string &message) {
    auto errors = engine->errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].printer, "print_error_with_message");
    EXPECT_EQ(errors[0].description, "Method/function failed. Returning: nullptr");
    EXPECT_EQ(errors[0].message, message);
    EXPECT_EQ(errors[0].function, "bind_methodfi");
    EXPECT_FALSE(errors[0].editor_notify);
    EXPECT_FALSE(errors[0].file.empty());
    EXPECT_GT(errors[0].line, 0);
  }
  int method_registrations() {
    int n = 0;
    for (const standin::Call &c : engine->calls()) n += c.function == "classdb_register_extension_class_method";
    return n;
  }
};

TEST_F(Probe, BindingBeforeTheClassExists) {
  start("probe_missing_class");
  expect_refusal("Class 'QuendrixSpike' doesn't exist.");
  // Refused before anything reached the engine; the binding step that
  // registration runs afterwards binds ping as usual.
  EXPECT_EQ(method_registrations(), 1);
  const standin::ExtensionClass *c = engine->extension_class("QuendrixSpike");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->methods.size(), 1u);
  EXPECT_EQ(c->methods[0].name, "ping");
}

TEST_F(Probe, SecondRunOfTheBindingStep) {
  start("probe_duplicate");
  expect_refusal("Binding duplicate method: QuendrixSpike::ping().");
  EXPECT_EQ(method_registrations(), 1);
  const standin::ExtensionClass *c = engine->extension_class("QuendrixSpike");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->methods.size(), 1u);
  // The first binding still answers.
  gdx_object object = engine->create("QuendrixSpike", true);
  EXPECT_EQ(engine->ptrcall_int(object, "ping", 7), 7251);
  engine->unreference(object);
}

TEST_F(Probe, RefusedRecordsGiveTheirBlocksBack) {
  // Every block a refused binding took is back: the class record and its
  // tables are all that the scene level keeps.
  struct Case {
    const char *entry, *class_name, *message;
  } cases[] = {
      {"probe_virtual", "ProbeVirtual", "Method 'ProbeVirtual::ping()' already bound as virtual."},
      {"probe_arguments", "ProbeArgs", "Method 'ProbeArgs::ping()' definition has more arguments than the actual method."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    start(c.entry);
    expect_refusal(c.message);
    EXPECT_EQ(method_registrations(), 0);
    const standin::ExtensionClass *registered = engine->extension_class(c.class_name);
    ASSERT_NE(registered, nullptr);
    EXPECT_TRUE(registered->methods.empty());
    engine->levels_down();
    expect_clean_unload(*engine);
    engine.reset();
  }
}

TEST_F(Probe, ClassNameMadeOnceUnderContention) {
  start("probe_race");
  auto distinct = reinterpret_cast<int (*)()>(engine->symbol("probe_race_distinct"));
  ASSERT_NE(distinct, nullptr);
  EXPECT_EQ(distinct(), 0) << "every thread got the one string name";
  int made = 0;
  for (const standin::Call &c : engine->calls())
    made += c.function == "string_new_with_utf32_chars" && c.detail.find("ProbeRace") != std::string::npos;
  EXPECT_EQ(made, 1) << "made once, through one engine string";
}

TEST_F(Probe, ConstructionRecordIsEmptyAfterEachCreation) {
  start("probe_duplicate");
  auto empty = reinterpret_cast<int (*)()>(engine->symbol("probe_construction_record_empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty(), 1);
  for (bool notify : {false, true}) {
    gdx_object object = engine->create("QuendrixSpike", notify);
    EXPECT_EQ(empty(), 1);
    engine->unreference(object);
  }
}

}  // namespace
}  // namespace quendrix_test
