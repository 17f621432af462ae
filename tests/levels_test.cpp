// The level callbacks: what each level does, what is refused, and what the
// library leaves when it goes.
#include <algorithm>
#include <map>

#include "fixture.hpp"

namespace quendrix_test {
namespace {

// Loaded, no level up: each test takes the levels itself.
class Levels : public FreshEngine {
 protected:
  void SetUp() override {
    fresh_engine();
    ASSERT_TRUE(engine->load(library_path()));
  }
  bool registered() { return engine->extension_class("QuendrixSpike") != nullptr; }
  std::vector<std::string> functions_called() {
    std::vector<std::string> f;
    for (const standin::Call &c : engine->calls()) f.push_back(c.function);
    return f;
  }
};

// Levels 0 and 1 ask nothing of the engine either way; level 3 hands over the
// used-classes callback on the way up and asks nothing on the way down (no
// editor plugins), level 0 nothing on the way down (no singleton bindings).
TEST_F(Levels, OnlySceneRegistersAndUnregisters) {
  engine->clear_calls();
  engine->initialize_level(GDX_LEVEL_CORE);
  engine->initialize_level(GDX_LEVEL_SERVERS);
  EXPECT_TRUE(engine->calls().empty()) << "levels 0 and 1 ask nothing of the engine";
  EXPECT_FALSE(registered());
  engine->initialize_level(GDX_LEVEL_SCENE);
  EXPECT_TRUE(registered());
  engine->clear_calls();
  engine->initialize_level(GDX_LEVEL_EDITOR);
  EXPECT_EQ(functions_called(), std::vector<std::string>{"editor_register_get_classes_used_callback"});
  ASSERT_TRUE(engine->has_classes_used_callback());
  std::vector<std::string> used = engine->classes_used();
  std::vector<std::string> expected = {"Object", "ClassDB", "RefCounted", "QuendrixSpike"};
  EXPECT_EQ(used, expected);
  engine->clear_calls();
  engine->deinitialize_level(GDX_LEVEL_EDITOR);
  EXPECT_TRUE(engine->calls().empty()) << "level 3 down asks nothing of the engine";
  EXPECT_TRUE(registered());
  engine->deinitialize_level(GDX_LEVEL_SCENE);
  EXPECT_FALSE(registered());
  engine->clear_calls();
  engine->deinitialize_level(GDX_LEVEL_SERVERS);
  engine->deinitialize_level(GDX_LEVEL_CORE);
  EXPECT_TRUE(engine->calls().empty()) << "levels 1 and 0 down ask nothing of the engine";
}

TEST_F(Levels, OutOfRangeLevelsAreRefused) {
  engine->initialize_level(GDX_LEVEL_CORE);
  engine->initialize_level(GDX_LEVEL_SERVERS);
  struct Case {
    bool up;
    int32_t level;
  } cases[] = {{true, 4}, {true, 5}, {true, -1}, {true, INT32_MIN}, {false, 4}, {false, -1}, {false, INT32_MAX}};
  std::string condition;
  for (const Case &c : cases) {
    SCOPED_TRACE((c.up ? "up " : "down ") + std::to_string(c.level));
    engine->clear_calls();
    engine->clear_errors();
    if (c.up)
      engine->initialize_level(c.level);
    else
      engine->deinitialize_level(c.level);
    auto errors = engine->errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].printer, "print_error");
    EXPECT_EQ(errors[0].function, c.up ? "initialize_level" : "deinitialize_level");
    // The failed-condition error: the condition in the bindings' words, the
    // same on the way up and down.
    const std::string &d = errors[0].description;
    const std::string opening = "Condition \"", closing = "\" is true.";
    EXPECT_EQ(d.rfind(opening, 0), 0u) << d;
    ASSERT_GT(d.size(), opening.size() + closing.size()) << d;
    EXPECT_EQ(d.compare(d.size() - closing.size(), closing.size(), closing), 0) << d;
    if (condition.empty()) condition = d;
    EXPECT_EQ(d, condition);
    EXPECT_EQ(errors[0].message, "");
    EXPECT_FALSE(errors[0].file.empty());
    EXPECT_GT(errors[0].line, 0);
    EXPECT_FALSE(errors[0].editor_notify);
    EXPECT_EQ(functions_called(), std::vector<std::string>{"print_error"});
    EXPECT_FALSE(registered());
  }
  // The refusals changed no count: the class comes and goes at level 2 as usual.
  engine->initialize_level(GDX_LEVEL_SCENE);
  engine->initialize_level(GDX_LEVEL_EDITOR);
  EXPECT_TRUE(registered());
  engine->levels_down();
  EXPECT_FALSE(registered());
}

// Which class goes at which level, and in what order, is the probe's to show
// (Probe.EachLevelTakesOnlyItsOwnClassesNewestFirst); here, what goes with it.
TEST_F(Levels, SceneDownFreesTheBindingAndItsNames) {
  engine->initialize_level(GDX_LEVEL_CORE);
  engine->initialize_level(GDX_LEVEL_SERVERS);
  standin::Leftovers before = engine->leftovers();
  engine->initialize_level(GDX_LEVEL_SCENE);
  size_t released_before = engine->string_names_released().size();
  engine->deinitialize_level(GDX_LEVEL_SCENE);
  ASSERT_FALSE(registered());
  standin::Leftovers after = engine->leftovers();
  // The class tables keep their storage until unload: the class map's and the
  // registration order list's are the two blocks more. The binding of ping,
  // its argument-type list and argument names, the class record and its
  // method_map go.
  std::vector<std::string> blocks = before.blocks;
  blocks.push_back("size=64 pad=0");  // the class map: room for 4 name-record pairs
  blocks.push_back("size=32 pad=0");  // the registration order list: room for 4 names
  EXPECT_EQ(after.blocks, blocks) << after.describe();
  // Names as before, but for the class name, which the class keeps for
  // its binding callbacks and its own static.
  std::map<std::string, int> names = before.string_names;
  names["QuendrixSpike"] += 2;
  EXPECT_EQ(after.string_names, names) << after.describe();
  // "ping" as method name and as table key, "value" as argument name.
  std::vector<std::string> released = engine->string_names_released();
  released.erase(released.begin(), released.begin() + long(released_before));
  EXPECT_EQ(std::count(released.begin(), released.end(), "ping"), 2);
  EXPECT_EQ(std::count(released.begin(), released.end(), "value"), 1);
  // Another round ends where this one did.
  engine->initialize_level(GDX_LEVEL_SCENE);
  engine->deinitialize_level(GDX_LEVEL_SCENE);
  EXPECT_EQ(engine->leftovers().describe(), after.describe());
  engine->deinitialize_level(GDX_LEVEL_SERVERS);
  engine->deinitialize_level(GDX_LEVEL_CORE);
}

// A level brought up twice takes two downs to go: the library counts them.
TEST_F(Levels, ALevelUpTwiceGoesAtTheSecondDown) {
  engine->initialize_level(GDX_LEVEL_CORE);
  engine->initialize_level(GDX_LEVEL_SERVERS);
  engine->initialize_level(GDX_LEVEL_SCENE);
  engine->initialize_level(GDX_LEVEL_SCENE);
  // The module initializer registers the class at every scene level up; the
  // engine refuses the second.
  std::vector<standin::Fault> faults = engine->faults();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].what.find("QuendrixSpike is registered already"), std::string::npos) << faults[0].what;
  // The second registration kept ping's binding: it still answers, and the
  // unload below finds it freed.
  gdx_object object = engine->create("QuendrixSpike", true);
  EXPECT_EQ(engine->ptrcall_int(object, "ping", 7), 7251);
  EXPECT_TRUE(engine->unreference(object));
  engine->deinitialize_level(GDX_LEVEL_SCENE);
  EXPECT_TRUE(registered()) << "one down of two";
  engine->clear_calls();
  engine->deinitialize_level(GDX_LEVEL_SCENE);
  EXPECT_FALSE(registered());
  std::vector<std::string> f = functions_called();
  EXPECT_EQ(std::count(f.begin(), f.end(), "classdb_unregister_extension_class"), 1);
  engine->deinitialize_level(GDX_LEVEL_SERVERS);
  engine->deinitialize_level(GDX_LEVEL_CORE);
}

TEST_F(Levels, RegisteringAgainBindsPingOnce) {
  engine->levels_up();
  engine->levels_down();
  engine->clear_calls();
  engine->levels_up();
  ASSERT_TRUE(registered());
  // The binding step ran on the first load of the class only.
  EXPECT_TRUE(engine->extension_class("QuendrixSpike")->methods.empty());
  for (const standin::Call &c : engine->calls())
    EXPECT_NE(c.function, "classdb_register_extension_class_method");
  // The class's entry in the binding-callback map outlived it and is set
  // again, not added twice.
  std::vector<std::string> used = engine->classes_used();
  EXPECT_EQ(std::count(used.begin(), used.end(), "QuendrixSpike"), 1) << used.size();
  engine->levels_down();
}

// The at-exit steps run in the reverse of their registration: the string
// names made on first use (the class name at registration, the engine
// classes' names at load) newest first, then the class tables that were there
// before any of them, each emptied in order and its storage given back.
TEST_F(Levels, UnloadReleasesTheNamesInReverseOrderOfMaking) {
  engine->levels_up();
  gdx_object object = engine->create("QuendrixSpike", true);
  engine->unreference(object);
  engine->levels_down();
  std::vector<std::string> at_exit = log_of(*engine, [&] { EXPECT_TRUE(engine->unload()); });
  const std::vector<std::string> expected = {
      "~StringName \"QuendrixSpike\"",
      "~StringName \"RefCounted\"",
      "~StringName \"ClassDB\"",
      "~StringName \"Object\"",
      "mem_free2 pad=0",  // the registration order list, empty since level 2 went
      // the binding-callback map, oldest entry first
      "~StringName \"Object\"",
      "~StringName \"ClassDB\"",
      "~StringName \"RefCounted\"",
      "~StringName \"QuendrixSpike\"",
      "mem_free2 pad=0",
      "mem_free2 pad=0",  // the class map, empty since level 2 went
  };
  EXPECT_EQ(at_exit, expected);
  expect_nothing_left(*engine);
}

}  // namespace
}  // namespace quendrix_test

namespace quendrix_test {
namespace {

// A level taken down while its count is 0 (never brought up, or taken down
// as often as it came up) is refused as an out-of-range level is: one
// failed-condition report and nothing else, the count left at 0, so that
// the rounds after it go as they go on a fresh load.
class LevelsNotUp : public ::testing::Test {
 protected:
  using Log = std::vector<std::string>;
  static Log log_of(const standin::Engine &engine) {
    Log log;
    for (const standin::Call &c : engine.calls()) log.push_back(c.function + " " + c.detail);
    return log;
  }
  // What a round of levels up and down asks of the engine, and what it
  // leaves: `rounds` rounds on a fresh load, the last one logged.
  static std::pair<Log, std::string> fresh_round(int rounds) {
    standin::Engine engine;
    EXPECT_TRUE(engine.load(library_path()));
    for (int i = 1; i < rounds; i++) {
      engine.levels_up();
      engine.levels_down();
    }
    engine.clear_calls();
    engine.levels_up();
    engine.levels_down();
    std::pair<Log, std::string> seen{log_of(engine), engine.leftovers().describe()};
    expect_clean_unload(engine);
    return seen;
  }
  // Each level taken down once more, each refused.
  static void expect_every_down_refused(standin::Engine &engine) {
    engine.clear_calls();
    engine.clear_errors();
    standin::Leftovers before = engine.leftovers();
    engine.levels_down();
    std::vector<standin::ErrorReport> errors = engine.errors();
    ASSERT_EQ(errors.size(), 4u);
    for (const standin::ErrorReport &e : errors) {
      EXPECT_EQ(e.printer, "print_error");
      EXPECT_EQ(e.function, "deinitialize_level");
      EXPECT_EQ(e.description.rfind("Condition \"", 0), 0u) << e.description;
      EXPECT_NE(e.description.find("\" is true."), std::string::npos) << e.description;
      EXPECT_FALSE(e.editor_notify);
    }
    EXPECT_EQ(log_of(engine), Log(4, "print_error " + errors[0].description));
    EXPECT_EQ(engine.leftovers().describe(), before.describe());
  }
};

// Never brought up: no round before the downs; taken down twice: one.
TEST_F(LevelsNotUp, ALevelNeverUpOrTakenDownTwiceIsRefused) {
  for (int rounds_before : {0, 1}) {
    SCOPED_TRACE(rounds_before ? "taken down twice" : "never brought up");
    auto [log, left] = fresh_round(rounds_before + 1);
    standin::Engine engine;
    ASSERT_TRUE(engine.load(library_path()));
    if (rounds_before) {
      engine.levels_up();
      engine.levels_down();
    }
    expect_every_down_refused(engine);
    engine.clear_calls();
    engine.levels_up();
    engine.levels_down();
    EXPECT_EQ(log_of(engine), log) << "as the same round of a fresh load";
    EXPECT_EQ(engine.leftovers().describe(), left);
    EXPECT_EQ(engine.extension_class("QuendrixSpike"), nullptr);
    expect_clean_unload(engine);
  }
}

}  // namespace
}  // namespace quendrix_test
