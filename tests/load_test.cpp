// Loading: what the library accepts, what it refuses and how it says so.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fixture.hpp"

namespace quendrix_test {
namespace {

// The module callbacks record as the entry lays it out; the engine holds its
// address as the initialization record's user data.
struct ModuleCallbacksRecord {
  int32_t minimum_level;
  void (*initializer)(int32_t level);
  void (*terminator)(int32_t level);
  gdx_main_loop_callbacks main_loop;
};

const ModuleCallbacksRecord &module_callbacks_record(const gdx_init_record &r) {
  return *static_cast<const ModuleCallbacksRecord *>(r.userdata);
}

// Where a function of the loaded library lies, from its entry point: the same
// for the same function on every load of the file, wherever the OS maps it.
template <class F>
intptr_t from_entry(const standin::Engine &engine, F function) {
  return intptr_t(reinterpret_cast<uintptr_t>(function)) -
         intptr_t(reinterpret_cast<uintptr_t>(engine.symbol("quendrix_init")));
}

// What the entry wrote, from the functions it names: the two level callbacks,
// then the module initializer and terminator it put in the record.
std::vector<intptr_t> callbacks_from_entry(const standin::Engine &engine, const gdx_init_record &r) {
  const ModuleCallbacksRecord &m = module_callbacks_record(r);
  return {from_entry(engine, r.initialize), from_entry(engine, r.deinitialize), from_entry(engine, m.initializer),
          from_entry(engine, m.terminator)};
}

// A filled initialization record: level 2, nothing of the engine's marker
// left, the user data a module callbacks record that the entry filled (level
// 2, both module callbacks, no main-loop callback), four distinct functions.
void expect_filled(const standin::Engine &engine, const gdx_init_record &r) {
  const gdx_init_record marker = standin::Engine::marker_record();
  EXPECT_EQ(r.minimum_level, GDX_LEVEL_SCENE);
  EXPECT_NE(r.initialize, marker.initialize);
  EXPECT_NE(r.deinitialize, marker.deinitialize);
  ASSERT_NE(r.userdata, marker.userdata);
  ASSERT_NE(r.userdata, nullptr);
  const ModuleCallbacksRecord &m = module_callbacks_record(r);
  EXPECT_EQ(m.minimum_level, GDX_LEVEL_SCENE);
  EXPECT_EQ(m.main_loop.startup, nullptr);
  EXPECT_EQ(m.main_loop.shutdown, nullptr);
  EXPECT_EQ(m.main_loop.frame, nullptr);
  std::vector<intptr_t> callbacks = callbacks_from_entry(engine, r);
  std::sort(callbacks.begin(), callbacks.end());
  EXPECT_EQ(std::adjacent_find(callbacks.begin(), callbacks.end()), callbacks.end())
      << "level callbacks and module callbacks are four functions";
  for (intptr_t offset : callbacks) EXPECT_NE(offset, 0) << "none is the entry itself";
}

// Loads into an engine that plays `options`, expecting a refusal; the
// initialization record stays as the engine filled it and nothing is left.
// Whatever ran before is proven clean first, so that a table can refuse once
// per row.
class Refusal : public FreshEngine {
 protected:
  void refuse(const standin::Options &options) {
    fresh_engine(options);
    EXPECT_FALSE(engine->load(library_path())) << engine->load_error();
    EXPECT_TRUE(engine->load_error().empty()) << "the library itself must refuse";
    expect_record_untouched(*engine);
  }

  void expect_one_error(const std::string &printer, const std::string &description,
                        const std::string &function) {
    auto errors = engine->errors();
    // A fatal failure here leaves only this helper; the calling test carries on with its next
    // line.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].printer, printer);
    EXPECT_EQ(errors[0].description, description);
    EXPECT_EQ(errors[0].function, function);
    EXPECT_FALSE(errors[0].editor_notify);
    EXPECT_NE(errors[0].line, 0);
    EXPECT_FALSE(errors[0].file.empty());
  }
};

TEST_F(Refusal, Engine40RecordIsRefusedThroughItsOwnPrinter) {
  standin::Options o;
  o.pass_4_0_record = true;
  refuse(o);
  expect_one_error("print_error_4_0", "Cannot load a GDExtension built for Godot 4.1+ in Godot 4.0.", "init");
  EXPECT_TRUE(engine->lookups().empty());
}

TEST_F(Refusal, NoPrintErrorGoesToStandardOutput) {
  standin::Options o;
  o.missing_functions = {"print_error"};
  testing::internal::CaptureStdout();
  refuse(o);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "ERROR: Unable to load GDExtension interface function print_error().\n");
  EXPECT_TRUE(engine->errors().empty());
  EXPECT_EQ(engine->lookups(), std::vector<std::string>{"print_error"});
}

TEST_F(Refusal, EngineWithoutTheVersionFunctionIsRefused) {
  standin::Options o;
  o.missing_functions = {"get_godot_version2"};
  refuse(o);
  expect_one_error("print_error", "Unable to load GDExtension interface function get_godot_version2()", "init");
}

TEST_F(Refusal, EnginesOlderThan47AreRefusedWithTheirVersion) {
  struct Case {
    uint32_t major, minor, patch;
    const char *message;
  } cases[] = {
      {4, 6, 9, "Cannot load a GDExtension built for Godot 4.7.0 using an older version of Godot (4.6.9)."},
      {3, 9, 0, "Cannot load a GDExtension built for Godot 4.7.0 using an older version of Godot (3.9.0)."},
      {4, 0, 0, "Cannot load a GDExtension built for Godot 4.7.0 using an older version of Godot (4.0.0)."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    standin::Options o;
    o.major = c.major;
    o.minor = c.minor;
    o.patch = c.patch;
    refuse(o);
    expect_one_error("print_error", c.message, "init");
  }
}

// Each accepted engine gets the record filled with the same functions as the
// first: the level callbacks and, behind the user data, the module callbacks.
class Versions : public FreshEngine {};

TEST_F(Versions, NewerEnginesAreAccepted) {
  const uint32_t versions[][3] = {{4, 7, 0}, {4, 7, 3}, {4, 8, 0}, {5, 0, 0}};
  std::vector<intptr_t> first;
  for (const auto &v : versions) {
    SCOPED_TRACE(std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]));
    standin::Options o;
    o.major = v[0];
    o.minor = v[1];
    o.patch = v[2];
    fresh_engine(o);
    ASSERT_TRUE(engine->load(library_path()));
    const gdx_init_record &r = engine->init_record();
    expect_filled(*engine, r);
    if (HasFatalFailure()) return;  // no level callback to take with it
    if (first.empty())
      first = callbacks_from_entry(*engine, r);
    else
      EXPECT_EQ(callbacks_from_entry(*engine, r), first) << "the callbacks of the first load";
    EXPECT_TRUE(engine->errors().empty());
    engine->levels_up();
    levels_are_up = true;
    EXPECT_NE(engine->extension_class("QuendrixSpike"), nullptr);
  }
}

// The names a good load asks for, in order: print_error, the version, then
// the interface list.
std::vector<std::string> names_a_good_load_asks_for() {
  standin::Engine engine;
  EXPECT_TRUE(engine.load(library_path()));
  std::vector<std::string> names = engine.lookups();
  expect_clean_unload(engine);
  return names;
}

// Spelled out, not taken from the list the library's loader expands, so that
// a name dropped from that list shows here.
TEST(Interface, TheLibraryAsksForTheWholeListInOrder) {
  const std::vector<std::string> expected = {
      "print_error",
      "get_godot_version2",
      "mem_alloc2",
      "mem_free2",
      "print_error_with_message",
      "string_name_new_with_latin1_chars",
      "string_new_with_latin1_chars",
      "string_new_with_utf32_chars",
      "variant_new_nil",
      "variant_new_copy",
      "variant_destroy",
      "variant_get_ptr_constructor",
      "variant_get_ptr_destructor",
      "variant_get_ptr_operator_evaluator",
      "variant_get_ptr_builtin_method",
      "get_variant_from_type_constructor",
      "get_variant_to_type_constructor",
      "classdb_register_extension_class6",
      "classdb_register_extension_class_method",
      "classdb_unregister_extension_class",
      "classdb_construct_object3",
      "classdb_get_method_bind",
      "object_method_bind_ptrcall",
      "object_set_instance",
      "object_set_instance_binding",
      "object_get_instance_binding",
      "object_free_instance_binding",
      "editor_register_get_classes_used_callback",
      "register_main_loop_callbacks",
  };
  EXPECT_EQ(names_a_good_load_asks_for(), expected);
}

// Whatever the library asks for, an engine without it is refused with its
// name, and loading stops there.
TEST_F(Refusal, EachMissingInterfaceFunctionIsNamedAndLoadingStops) {
  std::vector<std::string> names = names_a_good_load_asks_for();
  ASSERT_GT(names.size(), 2u);
  for (size_t i = 2; i < names.size(); i++) {
    const std::string &name = names[i];
    SCOPED_TRACE(name);
    standin::Options o;
    o.missing_functions = {name};
    refuse(o);
    expect_one_error("print_error", "Unable to load GDExtension interface function " + name + "()",
                     "load_gdextension_interface");
    std::vector<std::string> asked = engine->lookups();
    EXPECT_EQ(asked, std::vector<std::string>(names.begin(), names.begin() + i + 1));
  }
}

class SecondEntry : public Loaded {};

// The record filled again: the same level callbacks, a new module callbacks
// record with the same module callbacks, and nothing asked of the engine.
TEST_F(SecondEntry, TakesTheFastPath) {
  gdx_init_record first = engine->init_record();
  expect_filled(*engine, first);
  engine->clear_calls();
  size_t asked = engine->lookups().size();
  size_t taken = engine->blocks_taken();
  engine->init_record() = standin::Engine::marker_record();
  ASSERT_TRUE(engine->call_entry_again());
  const gdx_init_record &second = engine->init_record();
  expect_filled(*engine, second);
  if (HasFatalFailure()) {
    engine->init_record() = first;  // so that the levels go down through a record that works
    return;
  }
  EXPECT_EQ(second.initialize, first.initialize);
  EXPECT_EQ(second.deinitialize, first.deinitialize);
  EXPECT_NE(second.userdata, first.userdata) << "a new module callbacks record";
  EXPECT_EQ(module_callbacks_record(second).initializer, module_callbacks_record(first).initializer);
  EXPECT_EQ(module_callbacks_record(second).terminator, module_callbacks_record(first).terminator);
  EXPECT_EQ(engine->lookups().size(), asked) << "nothing is loaded again";
  EXPECT_TRUE(engine->calls().empty());
  EXPECT_EQ(engine->blocks_taken(), taken);
  EXPECT_TRUE(engine->errors().empty());
}

}  // namespace
}  // namespace quendrix_test

namespace quendrix_test {
namespace {

// An engine without one of the builtins the library calls through later, in
// the middle of callbacks that cannot report: refused at load, by name.
TEST_F(Refusal, MissingBuiltinIsNamedAndNothingIsRegistered) {
  struct Case {
    const char *lacking;  // the stand-in's name for it
    const char *named;    // the library's
  } cases[] = {
      {"StringName()", "StringName()"},
      {"String()", "String()"},
      {"StringName(StringName)", "StringName(StringName)"},
      {"String(String)", "String(String)"},
      {"StringName(String)", "StringName(String)"},
      {"String(StringName)", "String(StringName)"},
      {"~StringName", "~StringName"},
      {"~String", "~String"},
      {"String + String", "String + String"},
      {"get_variant_from_type_constructor 2", "Variant(int)"},
      {"get_variant_to_type_constructor 2", "int(Variant)"},
      {"String.num_int64", "String.num_int64"},
      {"PackedStringArray.push_back", "PackedStringArray.push_back"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.lacking);
    standin::Options o;
    o.missing_builtins = {k.lacking};
    refuse(o);
    expect_one_error("print_error", std::string("Unable to load GDExtension builtin ") + k.named, "load_builtins");
    EXPECT_TRUE(engine->extension_class_names().empty());
    expect_clean_unload(*engine);
  }
}

}  // namespace
}  // namespace quendrix_test
