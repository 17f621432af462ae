// The bindings' refusals and races, driven through the probe library: the
// same bindings and class, with entry points that take the paths the library
// itself never does.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "death.hpp"
#include "fixture.hpp"
#include "probe/probe_record.h"

namespace quendrix_test {
namespace {

class Probe : public FreshEngine {
 protected:
  // A fresh engine on the probe's scenario `entry`, levels up; whatever ran
  // before is proven clean first, so that a table can start one per row.
  void start(const char *entry, const standin::Options &options = {}) {
    fresh_engine(options);
    ASSERT_TRUE(engine->load(probe_path, entry)) << engine->load_error();
    engine->initialize_level(GDX_LEVEL_CORE);
    engine->initialize_level(GDX_LEVEL_SERVERS);
    engine->clear_calls();
    engine->initialize_level(GDX_LEVEL_SCENE);
    engine->initialize_level(GDX_LEVEL_EDITOR);
    levels_are_up = true;
  }

  int method_registrations() {
    int n = 0;
    for (const standin::Call &c : engine->calls()) n += c.function == "classdb_register_extension_class_method";
    return n;
  }
};

// Each refusal is one report, made before anything reached the engine, and
// gives back every block the refused binding took. Where the class's own
// binding step runs afterwards, it binds ping as usual, and that ping answers.
TEST_F(Probe, BindingRefusals) {
  struct Case {
    const char *entry, *class_name, *message;
    int registrations;
  } cases[] = {
      {"probe_missing_class", "QuendrixSpike", "Class 'QuendrixSpike' doesn't exist.", 1},
      {"probe_duplicate", "QuendrixSpike", "Binding duplicate method: QuendrixSpike::ping().", 1},
      {"probe_virtual", "ProbeVirtual", "Method 'ProbeVirtual::ping()' already bound as virtual.", 0},
      {"probe_arguments", "ProbeArgs", "Method 'ProbeArgs::ping()' definition has more arguments than the actual method.",
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    start(c.entry);
    auto errors = engine->errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].printer, "print_error_with_message");
    EXPECT_EQ(errors[0].description, "Method/function failed. Returning: nullptr");
    EXPECT_EQ(errors[0].message, c.message);
    EXPECT_EQ(errors[0].function, "bind_methodfi");
    EXPECT_FALSE(errors[0].editor_notify);
    EXPECT_FALSE(errors[0].file.empty());
    EXPECT_GT(errors[0].line, 0);
    EXPECT_EQ(method_registrations(), c.registrations);
    const standin::ExtensionClass *registered = engine->extension_class(c.class_name);
    ASSERT_NE(registered, nullptr);
    ASSERT_EQ(registered->methods.size(), size_t(c.registrations));
    if (!c.registrations) continue;
    EXPECT_EQ(registered->methods[0].name, "ping");
    gdx_object object = engine->create(c.class_name, true);
    EXPECT_EQ(engine->ptrcall_int(object, "ping", 7), 7251);
    EXPECT_TRUE(engine->unreference(object));
  }
}

TEST_F(Probe, ClassNameMadeOnceUnderContention) {
  start("probe_race");
  auto class_name = reinterpret_cast<const void *(*)()>(engine->symbol("probe_race_class_name"));
  ASSERT_NE(class_name, nullptr);
  // All threads held at one start line, so the first uses come together.
  constexpr int threads = 16;
  std::atomic<int> waiting{threads};
  std::vector<const void *> seen(threads, nullptr);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; i++)
    pool.emplace_back([&, i] {
      waiting--;
      while (waiting.load() > 0) {
      }
      seen[size_t(i)] = class_name();
    });
  for (std::thread &t : pool) t.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), threads) << "every thread got the one string name";
  std::vector<std::string> made = engine->string_names_made();
  EXPECT_EQ(std::count(made.begin(), made.end(), "ProbeRace"), 1) << "made once, through one engine string";
}

TEST_F(Probe, ConstructionRecordIsEmptyAfterEachCreation) {
  start("probe_levels");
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

namespace quendrix_test {
namespace {

using ProbeRecordFn = int (*)(int, int, ProbeRecord *, void *, void *, void *);

TEST_F(Probe, EachLevelTakesOnlyItsOwnClassesNewestFirst) {
  start("probe_levels");
  for (const char *name : {"ProbeServers", "ProbeScene", "QuendrixSpike", "ProbeEditor"})
    EXPECT_NE(engine->extension_class(name), nullptr) << name;
  auto unregistered = [&](gdx_init_level level) {
    engine->clear_calls();
    engine->deinitialize_level(level);
    std::vector<std::string> names;
    for (const standin::Call &c : engine->calls())
      if (c.function == "classdb_unregister_extension_class") names.push_back(c.detail);
    return names;
  };
  EXPECT_EQ(unregistered(GDX_LEVEL_EDITOR), std::vector<std::string>{"ProbeEditor"});
  EXPECT_EQ(unregistered(GDX_LEVEL_SCENE), (std::vector<std::string>{"QuendrixSpike", "ProbeScene"}));
  EXPECT_NE(engine->extension_class("ProbeServers"), nullptr) << "a class of another level stays";
  EXPECT_EQ(unregistered(GDX_LEVEL_SERVERS), std::vector<std::string>{"ProbeServers"});
  EXPECT_TRUE(unregistered(GDX_LEVEL_CORE).empty());
  levels_are_up = false;
}

// The probe's own unit includes RefCounted's header before ClassDB's; the
// engine classes are registered in their order all the same, ahead of the
// probe's classes.
TEST_F(Probe, EngineClassesKeepTheirOrder) {
  start("probe_levels");
  std::vector<std::string> used = engine->classes_used();
  ASSERT_GE(used.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(used.begin(), used.begin() + 3),
            (std::vector<std::string>{"Object", "ClassDB", "RefCounted"}));
}

TEST_F(Probe, MethodBindingRecordFreshAndBound) {
  start("probe_levels");
  auto record = reinterpret_cast<ProbeRecordFn>(engine->symbol("probe_record"));
  ASSERT_NE(record, nullptr);
  struct Query {
    int position;
    int32_t type, metadata;
    const char *bound_name;  // the argument description's name, once bound
  } queries[] = {{-1, GDX_TYPE_INT, GDX_META_INT32, ""},
                 {0, GDX_TYPE_INT, GDX_META_INT32, "value"},
                 {1, GDX_TYPE_INT, GDX_META_NONE, ""},
                 {7, GDX_TYPE_INT, GDX_META_NONE, ""},
                 {-5, GDX_TYPE_INT, GDX_META_INT32, ""}};
  for (int bound : {0, 1})
    for (const Query &q : queries) {
      SCOPED_TRACE(std::string(bound ? "bound " : "fresh ") + std::to_string(q.position));
      void *name = engine->new_string_name("");
      void *instance_class = engine->new_string_name("");
      void *info_name = engine->new_string_name("");
      ProbeRecord r{};
      ASSERT_EQ(record(bound, q.position, &r, name, instance_class, info_name), 1);
      EXPECT_EQ(r.flags, uint32_t(GDX_METHOD_NORMAL));
      EXPECT_EQ(r.argument_count, 1);
      EXPECT_EQ(r.is_static, 0);
      EXPECT_EQ(r.is_const, 1);
      EXPECT_EQ(r.has_return, 1);
      EXPECT_EQ(r.is_vararg, 0);
      EXPECT_EQ(r.argument_types[0], GDX_TYPE_INT);
      EXPECT_EQ(r.argument_types[1], GDX_TYPE_INT);
      EXPECT_EQ(r.default_arguments, 0u);
      EXPECT_EQ(r.type_at, q.type);
      EXPECT_EQ(r.metadata_at, q.metadata);
      EXPECT_EQ(engine->string_name_text(instance_class), "QuendrixSpike");
      EXPECT_EQ(engine->string_name_text(name), bound ? "ping" : "");
      EXPECT_EQ(r.argument_names, bound ? 1u : 0u);
      EXPECT_EQ(engine->string_name_text(info_name), bound ? q.bound_name : "");
      engine->destroy_string_name(name);
      engine->destroy_string_name(instance_class);
      engine->destroy_string_name(info_name);
    }
  EXPECT_TRUE(engine->errors().empty());
}

}  // namespace
}  // namespace quendrix_test

namespace quendrix_test {
namespace {

TEST_F(Probe, OnlyTheLibrarysClassIsAnExtensionClass) {
  start("probe_levels");
  auto is_extension = reinterpret_cast<int (*)(gdx_object)>(engine->symbol("probe_is_extension_class"));
  auto new_refcounted = reinterpret_cast<gdx_object (*)()>(engine->symbol("probe_new_refcounted"));
  ASSERT_TRUE(is_extension && new_refcounted);
  engine->clear_calls();
  gdx_object spike = engine->create("QuendrixSpike", true);
  EXPECT_EQ(is_extension(spike), 1);
  // A plain RefCounted gets its wrapper through the engine-class callbacks
  // on first use, and loses it when the engine frees the object.
  gdx_object plain = new_refcounted();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(engine->binding_of(plain, engine->token()), nullptr);
  EXPECT_EQ(is_extension(plain), 0);
  EXPECT_NE(engine->binding_of(plain, engine->token()), nullptr);
  size_t live = engine->live_blocks();
  EXPECT_TRUE(engine->unreference(plain));
  EXPECT_EQ(engine->live_blocks(), live - 1) << "the wrapper went back";
  EXPECT_TRUE(engine->unreference(spike));
}

}  // namespace
}  // namespace quendrix_test

namespace quendrix_test {
namespace {

TEST_F(Probe, ModuleCallbacksRunInsideTheLevelBookkeeping) {
  start("probe_levels");
  auto calls = reinterpret_cast<int (*)(ProbeModuleCalls)>(engine->symbol("probe_module_calls"));
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(calls(PROBE_INITIALIZER_CALLS), 4) << "the initializer runs at every level";
  EXPECT_EQ(calls(PROBE_TERMINATOR_CALLS), 0);
  // Refused levels reach neither module callback.
  for (int32_t level : {4, -1, 100}) {
    engine->initialize_level(level);
    engine->deinitialize_level(level);
  }
  EXPECT_EQ(engine->errors().size(), 6u);
  EXPECT_EQ(calls(PROBE_INITIALIZER_CALLS), 4);
  EXPECT_EQ(calls(PROBE_TERMINATOR_CALLS), 0);
  engine->levels_down();
  levels_are_up = false;
  EXPECT_EQ(calls(PROBE_TERMINATOR_CALLS), 4) << "the terminator runs at every level";
  EXPECT_EQ(calls(PROBE_TERMINATOR_SAW_CLASS), 1) << "at the scene level, before the class is unregistered";
}

}  // namespace
}  // namespace quendrix_test

namespace quendrix_test {
namespace {

// A module callbacks record that was never given its module initializer:
// the entry refuses, without a word and without asking the engine for
// anything, and leaves the initialization record as the engine filled it.
TEST(ProbeRefusals, ARecordWithoutAnInitializerIsRefusedAndTheRecordUntouched) {
  standin::Engine engine;
  expect_probe_refuses(engine, "probe_without_initializer");
  EXPECT_TRUE(engine.lookups().empty()) << engine.lookups()[0];
  EXPECT_TRUE(engine.calls().empty()) << engine.calls()[0].function;
  EXPECT_TRUE(engine.errors().empty()) << engine.errors()[0].description;
  expect_clean_unload(engine);
}

// The library's call log between a method-binding record's taking and its
// refusal's report: the record is given back, with every block it took,
// before the report is made.
TEST_F(Probe, BindingRefusalsReleaseTheRecordBeforeTheReport) {
  for (const char *entry : {"probe_missing_class", "probe_duplicate", "probe_virtual", "probe_arguments"}) {
    SCOPED_TRACE(entry);
    start(entry);
    std::vector<standin::Call> calls = engine->calls();
    auto is = [&](size_t i, const char *function, const char *detail_start) {
      return calls[i].function == function && calls[i].detail.rfind(detail_start, 0) == 0;
    };
    size_t report = 0;
    while (report < calls.size() && calls[report].function != "print_error_with_message") report++;
    ASSERT_LT(report, calls.size());
    // The record is the block taken just before its argument-type array,
    // the one padded block a binding takes.
    size_t types = report;
    while (types > 0 && !is(--types, "mem_alloc2", "size=8 pad=1")) {
    }
    ASSERT_TRUE(is(types, "mem_alloc2", "size=8 pad=1"));
    size_t record = types;
    while (record > 0 && !is(--record, "mem_alloc2", "")) {
    }
    ASSERT_TRUE(is(record, "mem_alloc2", "")) << calls[record].function;
    EXPECT_EQ(calls[record].detail.substr(calls[record].detail.size() - 5), "pad=0");
    int taken = 0, given_back = 0;
    for (size_t i = record; i < report; i++) {
      taken += calls[i].function == "mem_alloc2";
      given_back += calls[i].function == "mem_free2";
    }
    EXPECT_EQ(taken, 2) << "the record and its argument-type array";
    EXPECT_EQ(given_back, 2) << "both given back before the report";
    EXPECT_TRUE(is(report - 1, "mem_free2", "pad=0")) << "the record itself, just before the report: "
                                                       << calls[report - 1].function << " " << calls[report - 1].detail;
  }
}

// A taken-down level (here: all of them, after levels down) is refused when
// taken down again, before either module callback hears of it.
TEST_F(Probe, ALevelNotUpReachesNoModuleCallback) {
  start("probe_levels");
  auto calls = reinterpret_cast<int (*)(ProbeModuleCalls)>(engine->symbol("probe_module_calls"));
  ASSERT_NE(calls, nullptr);
  engine->levels_down();
  levels_are_up = false;
  ASSERT_EQ(calls(PROBE_TERMINATOR_CALLS), 4);
  engine->clear_errors();
  engine->levels_down();
  EXPECT_EQ(engine->errors().size(), 4u);
  EXPECT_EQ(calls(PROBE_INITIALIZER_CALLS), 4);
  EXPECT_EQ(calls(PROBE_TERMINATOR_CALLS), 4);
}

// An engine-class wrapper made where no create-instance callback left
// binding callbacks for it: the bindings' fatal report, then a stop.
TEST_F(Probe, AnObjectMadeWithoutBindingCallbacksIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  standin::Options echoing;
  echoing.echo_reports = true;  // the child's report reaches this test through its standard error
  start("probe_levels", echoing);
  auto make = reinterpret_cast<void (*)()>(engine->symbol("probe_object_without_callbacks"));
  ASSERT_NE(make, nullptr);
  EXPECT_DEATH(
      make(),
      Says("ERROR: FATAL: Condition \"!record.binding_callbacks\" is true.: BUG: Godot Object created "
                         "without binding callbacks. Did you forget to use memnew()?\n   at: Wrapped ("));
}

}  // namespace
}  // namespace quendrix_test
