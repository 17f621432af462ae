// The engine calls each operation makes, in order, as the engine's own call
// log shows them: load, registration, creation and release, a variant call,
// the text form, the property list, validate-property and unregistration;
// and over a whole life, the static flag of every name made from text and
// the padding flag of every block.
#include <map>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace quendrix_test {
namespace {

class Sequences : public LoadedInstance {
 protected:
  template <class Step>
  std::vector<std::string> log_of(Step step) {
    return quendrix_test::log_of(*engine, step);
  }
};

TEST_F(Sequences, VariantCallBuildsItsResultInPlaceAndReleasesEveryVariant) {
  // A nil result first; the argument copied once; the method's value moved
  // into the result, the nil it displaces released; the argument released;
  // one copy out to the engine and the result released.
  const std::vector<std::string> called = {
      "variant_new_nil",
      "variant_new_copy",
      "variant to type type=2",
      "variant from type type=2",
      "variant_destroy",
      "variant_destroy",
      "variant_new_copy",
      "variant_destroy",
  };
  // Refused: the nil result is all the engine gets.
  const std::vector<std::string> refused = {"variant_new_nil", "variant_new_copy", "variant_destroy"};
  struct Case {
    std::vector<standin::Value> args;
    const std::vector<std::string> &log;
  } cases[] = {
      {{standin::Value::integer(7)}, called},
      {{standin::Value::integer(7), standin::Value::string("ignored")}, called},
      {{}, refused},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.args.size());
    gdx_call_error error{};
    standin::Value result;
    EXPECT_EQ(log_of([&] { result = engine->call(object, "ping", k.args, &error); }), k.log);
    if (k.args.empty()) {
      EXPECT_EQ(error.error, GDX_CALL_TOO_FEW_ARGUMENTS);
      EXPECT_EQ(result.type, GDX_TYPE_NIL);
    } else {
      EXPECT_EQ(error.error, GDX_CALL_OK);
      EXPECT_EQ(result.i, 7251);
    }
  }
}

TEST_F(Sequences, TextFormJoinsLeftToRightAndReleasesTheFormerValueLast) {
  engine->set_instance_id(object, 123);
  // The first call also looks the two Object methods up (FirstCalls); from
  // the second on the log is the same every time.
  engine->to_string(object, "former");
  std::vector<std::string> log = log_of([&] {
    EXPECT_EQ(engine->to_string(object, "former"), std::make_pair(true, std::string("<QuendrixSpike#123>")));
  });
  const std::vector<std::string> expected = {
      "object_method_bind_ptrcall get_instance_id",
      "String() \"\"",
      "String.num_int64 123 base=10",
      "String() \"\"",
      "object_method_bind_ptrcall get_class",
      "string_new_with_latin1_chars \"<\"",
      "String() \"\"",
      "String + String \"<QuendrixSpike\"",
      "~String \"<\"",
      "string_new_with_latin1_chars \"#\"",
      "String() \"\"",
      "String + String \"<QuendrixSpike#\"",
      "~String \"#\"",
      "String() \"\"",
      "String + String \"<QuendrixSpike#123\"",
      "string_new_with_latin1_chars \">\"",
      "String() \"\"",
      "String + String \"<QuendrixSpike#123>\"",
      "~String \">\"",
      // The partial results, the class name and the id text go first; the
      // out string's former value is the last string released.
      "~String \"<QuendrixSpike#123\"",
      "~String \"<QuendrixSpike#\"",
      "~String \"<QuendrixSpike\"",
      "~String \"QuendrixSpike\"",
      "~String \"123\"",
      "~String \"former\"",
  };
  EXPECT_EQ(log, expected);
}

TEST_F(Sequences, ValidatePropertyCopiesAppliesTheHintRuleAndAssignsBack) {
  // The description: copies of the name and the hint string, an empty class
  // name; then the class-name rule; then name, hint string and class name
  // assigned back in place; last the description released, hint string first.
  struct Case {
    uint32_t hint;
    std::string class_name_after;
    std::vector<std::string> log;
  } cases[] = {
      {17,
       "Texture2D",
       {"StringName(StringName) \"prop\"", "StringName() \"\"", "String(String) \"Texture2D\"",
        "StringName(String) \"Texture2D\"", "~StringName \"\"",
        "~StringName \"prop\"", "StringName(StringName) \"prop\"",
        "~String \"Texture2D\"", "String(String) \"Texture2D\"",
        "~StringName \"Node\"", "StringName(StringName) \"Texture2D\"",
        "~String \"Texture2D\"", "~StringName \"Texture2D\"", "~StringName \"prop\""}},
      {16,
       "Node",
       {"StringName(StringName) \"prop\"", "StringName() \"\"", "String(String) \"Texture2D\"",
        "~StringName \"\"", "StringName(StringName) \"Node\"",
        "~StringName \"prop\"", "StringName(StringName) \"prop\"",
        "~String \"Texture2D\"", "String(String) \"Texture2D\"",
        "~StringName \"Node\"", "StringName(StringName) \"Node\"",
        "~String \"Texture2D\"", "~StringName \"Node\"", "~StringName \"prop\""}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.hint);
    void *name = engine->new_string_name("prop");
    void *class_name = engine->new_string_name("Node");
    void *hint_string = engine->new_string("Texture2D");
    gdx_property_info record = {GDX_TYPE_OBJECT, name, class_name, k.hint, hint_string, 6};
    EXPECT_EQ(log_of([&] { EXPECT_TRUE(info->validate_property(instance, &record)); }), k.log);
    EXPECT_EQ(engine->string_name_text(class_name), k.class_name_after);
    engine->destroy_string_name(name);
    engine->destroy_string_name(class_name);
    engine->destroy_string(hint_string);
  }
}

TEST_F(Sequences, UnregistrationReleasesPingsBindingInOrder) {
  EXPECT_TRUE(engine->unreference(object));
  object = nullptr;
  engine->deinitialize_level(GDX_LEVEL_EDITOR);
  std::vector<std::string> log = log_of([&] { engine->deinitialize_level(GDX_LEVEL_SCENE); });
  const std::vector<std::string> expected = {
      "classdb_unregister_extension_class QuendrixSpike",
      // The method binding of ping: its argument-type list, its argument
      // names and their storage, its instance class, its name; then its own
      // block.
      "mem_free2 pad=1",
      "~StringName \"value\"",
      "mem_free2 pad=0",
      "~StringName \"QuendrixSpike\"",
      "~StringName \"ping\"",
      "mem_free2 pad=0",
      // The class record: method_map's key and storage, then the parent name
      // and the name, then its block; then its key in the class map, then
      // the registration order list's entry.
      "~StringName \"ping\"",
      "mem_free2 pad=0",
      "~StringName \"RefCounted\"",
      "~StringName \"QuendrixSpike\"",
      "mem_free2 pad=0",
      "~StringName \"QuendrixSpike\"",
      "~StringName \"QuendrixSpike\"",
  };
  EXPECT_EQ(log, expected);
  engine->deinitialize_level(GDX_LEVEL_SERVERS);
  engine->deinitialize_level(GDX_LEVEL_CORE);
  levels_are_up = false;
}

// Later creations: the storage, the temporary parent name around the engine
// object's making, the instance attached under its class and as the token's
// binding, and only then the notification; the free gives the block back and
// touches nothing else.
TEST_F(Sequences, CreationAttachesThenNotifiesAndTheFreeGivesTheBlockBack) {
  for (bool notify : {false, true}) {
    SCOPED_TRACE(notify);
    gdx_object made = nullptr;
    std::vector<std::string> log = log_of([&] { made = engine->create("QuendrixSpike", notify); });
    std::vector<std::string> expected = {
        "mem_alloc2 pad=0",
        "string_name_new_with_latin1_chars \"RefCounted\" static=0",
        "classdb_construct_object3 RefCounted id=" + std::to_string(engine->instance_id(made)),
        "object_set_instance QuendrixSpike",
        "object_set_instance_binding library token",
        "~StringName \"RefCounted\"",
    };
    if (notify) expected.push_back("object_method_bind_ptrcall notification");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(log_of([&] { EXPECT_TRUE(engine->unreference(made)); }), std::vector<std::string>{"mem_free2 pad=0"});
  }
}

// The empty list behind the array first, then the array, padded, of no
// records; given back the other way round, each with its own flag.
TEST_F(Sequences, PropertyListTakesTheListThenTheArrayAndGivesBackTheArrayFirst) {
  const gdx_property_info *list = nullptr;
  uint32_t count = 99;
  EXPECT_EQ(log_of([&] { list = info->get_property_list(instance, &count); }),
            (std::vector<std::string>{"mem_alloc2 pad=0", "mem_alloc2 size=0 pad=1"}));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(log_of([&] { info->free_property_list(instance, list, count); }),
            (std::vector<std::string>{"mem_free2 pad=1", "mem_free2 pad=0"}));
}

// A fresh engine, so that every call the library makes is seen from its
// first: the whole life is lived once, each step's log kept.
class FirstCalls : public FreshEngine {
 protected:
  std::map<std::string, std::vector<std::string>> step;
  std::vector<standin::Call> all;  // every call of the life, in order

  template <class Step>
  void keep(const std::string &name, Step s) {
    step[name] = quendrix_test::log_of(*engine, s);
    std::vector<standin::Call> calls = engine->calls();
    all.insert(all.end(), calls.begin(), calls.end());
  }

  void SetUp() override {
    fresh_engine();
    keep("load", [&] { EXPECT_TRUE(engine->load(library_path())); });
    keep("levels 0 and 1 up", [&] {
      engine->initialize_level(GDX_LEVEL_CORE);
      engine->initialize_level(GDX_LEVEL_SERVERS);
    });
    keep("level 2 up", [&] { engine->initialize_level(GDX_LEVEL_SCENE); });
    keep("level 3 up", [&] { engine->initialize_level(GDX_LEVEL_EDITOR); });
    levels_are_up = true;
    gdx_object object = nullptr;
    keep("first creation", [&] { object = engine->create("QuendrixSpike", true); });
    keep("calls", [&] {
      EXPECT_EQ(engine->ptrcall_int(object, "ping", 7), 7251);
      gdx_call_error error{};
      EXPECT_EQ(engine->call(object, "ping", {standin::Value::integer(7)}, &error).i, 7251);
    });
    engine->set_instance_id(object, 123);
    keep("first text form", [&] { EXPECT_EQ(engine->to_string(object).second, "<QuendrixSpike#123>"); });
    const gdx_class_info &info = engine->extension_class("QuendrixSpike")->info;
    gdx_instance instance = engine->instance_of(object);
    keep("property list", [&] {
      uint32_t count = 0;
      info.free_property_list(instance, info.get_property_list(instance, &count), count);
    });
    void *name = engine->new_string_name("prop");
    void *class_name = engine->new_string_name("Node");
    void *hint_string = engine->new_string("Texture2D");
    gdx_property_info record = {GDX_TYPE_OBJECT, name, class_name, GDX_HINT_RESOURCE_TYPE, hint_string, 6};
    keep("validate-property", [&] { EXPECT_TRUE(info.validate_property(instance, &record)); });
    engine->destroy_string_name(name);
    engine->destroy_string_name(class_name);
    engine->destroy_string(hint_string);
    keep("free", [&] { EXPECT_TRUE(engine->unreference(object)); });
    keep("levels down", [&] { engine->levels_down(); });
    levels_are_up = false;
    keep("unload", [&] { EXPECT_TRUE(engine->unload()); });
    expect_nothing_left(*engine);
  }
};

// The builtins are fetched once, the two names their lookups take made and
// released, and the engine classes registered in their order, each making
// its name once and entering it in the binding-callback map.
TEST_F(FirstCalls, LoadFetchesTheBuiltinsAndMakesTheEngineClassNamesInOrder) {
  const std::vector<std::string> expected = {
      "get_godot_version2",
      "variant_get_ptr_constructor type=21 index=0",
      "variant_get_ptr_constructor type=4 index=0",
      "variant_get_ptr_constructor type=21 index=1",
      "variant_get_ptr_constructor type=4 index=1",
      "variant_get_ptr_constructor type=21 index=2",
      "variant_get_ptr_constructor type=4 index=2",
      "variant_get_ptr_destructor type=21",
      "variant_get_ptr_destructor type=4",
      "variant_get_ptr_operator_evaluator op=6 a=4 b=4",
      "get_variant_from_type_constructor type=2",
      "get_variant_to_type_constructor type=2",
      "string_name_new_with_latin1_chars \"num_int64\" static=0",
      "variant_get_ptr_builtin_method type=4 num_int64 hash=2111271071",
      "string_name_new_with_latin1_chars \"push_back\" static=0",
      "variant_get_ptr_builtin_method type=34 push_back hash=816187996",
      "~StringName \"push_back\"",
      "~StringName \"num_int64\"",
      // Object: its name, the map's entry (a copy made, then moved in, with
      // the map's first storage), the copy released.
      "string_name_new_with_latin1_chars \"Object\" static=0",
      "StringName(StringName) \"Object\"",
      "mem_alloc2 pad=0",
      "StringName(StringName) \"Object\"",
      "~StringName \"Object\"",
      "string_name_new_with_latin1_chars \"ClassDB\" static=0",
      "StringName(StringName) \"ClassDB\"",
      "StringName(StringName) \"ClassDB\"",
      "~StringName \"ClassDB\"",
      "string_name_new_with_latin1_chars \"RefCounted\" static=0",
      "StringName(StringName) \"RefCounted\"",
      "StringName(StringName) \"RefCounted\"",
      "~StringName \"RefCounted\"",
  };
  EXPECT_EQ(step["load"], expected);
  EXPECT_TRUE(step["levels 0 and 1 up"].empty());
  EXPECT_EQ(step["level 3 up"], std::vector<std::string>{"editor_register_get_classes_used_callback callback"});
}

TEST_F(FirstCalls, SceneLevelRegistersTheClassThenBindsPingThenReleasesWhatItMade) {
  const std::vector<std::string> expected = {
      // The class name, made on first use through a UTF-32 string.
      "string_new_with_utf32_chars \"QuendrixSpike\"",
      "StringName(String) \"QuendrixSpike\"",
      "~String \"QuendrixSpike\"",
      // Its entry in the binding-callback map.
      "StringName(StringName) \"QuendrixSpike\"",
      "StringName(StringName) \"QuendrixSpike\"",
      "~StringName \"QuendrixSpike\"",
      // The new record: empty names, then the class name and the parent name
      // (made at load) assigned.
      "StringName() \"\"",
      "StringName() \"\"",
      "~StringName \"\"",
      "StringName(StringName) \"QuendrixSpike\"",
      "~StringName \"\"",
      "StringName(StringName) \"RefCounted\"",
      // Stored in the class map: its key, a record of its own (empty names),
      // the map's storage; then assigned from the new record field by field.
      "StringName(StringName) \"QuendrixSpike\"",
      "mem_alloc2 pad=0",
      "StringName() \"\"",
      "StringName() \"\"",
      "mem_alloc2 pad=0",
      "StringName(StringName) \"QuendrixSpike\"",
      "~StringName \"QuendrixSpike\"",
      "~StringName \"\"",
      "StringName(StringName) \"QuendrixSpike\"",
      "~StringName \"\"",
      "StringName(StringName) \"RefCounted\"",
      // Appended to the registration order list.
      "mem_alloc2 pad=0",
      "StringName(StringName) \"QuendrixSpike\"",
      // The engine has the class before the binding step runs.
      "classdb_register_extension_class6 QuendrixSpike parent=RefCounted",
      // The binding step: the argument name, then the method name; the
      // definition's copies of both.
      "string_name_new_with_latin1_chars \"value\" static=0",
      "string_name_new_with_latin1_chars \"ping\" static=0",
      "StringName(StringName) \"ping\"",
      "mem_alloc2 pad=0",
      "StringName(StringName) \"value\"",
      // The method-binding record: its block, empty names, the padded
      // argument-type list of two 32-bit types, the instance class through
      // a temporary.
      "mem_alloc2 pad=0",
      "StringName() \"\"",
      "StringName() \"\"",
      "mem_alloc2 size=8 pad=1",
      "StringName(StringName) \"QuendrixSpike\"",
      "~StringName \"\"",
      "StringName(StringName) \"QuendrixSpike\"",
      "~StringName \"QuendrixSpike\"",
      // bind_methodfi: the name, the argument names, the method_map entry.
      "~StringName \"\"",
      "StringName(StringName) \"ping\"",
      "mem_alloc2 pad=0",
      "StringName(StringName) \"value\"",
      "StringName(StringName) \"ping\"",
      "mem_alloc2 pad=0",
      "StringName(StringName) \"ping\"",
      "~StringName \"ping\"",
      // The method information record: a copy of the name, the result's and
      // the argument's descriptions, the argument named "value".
      "StringName(StringName) \"ping\"",
      "StringName() \"\"",
      "StringName() \"\"",
      "String() \"\"",
      "StringName() \"\"",
      "StringName() \"\"",
      "String() \"\"",
      "StringName() \"\"",
      "~StringName \"\"",
      "StringName(StringName) \"value\"",
      "~StringName \"\"",
      "StringName(StringName) \"value\"",
      "~StringName \"value\"",
      "mem_alloc2 pad=0",
      "StringName(StringName) \"value\"",
      "StringName(StringName) \"\"",
      "String(String) \"\"",
      "~String \"\"",
      "~StringName \"\"",
      "~StringName \"value\"",
      "mem_alloc2 pad=0",
      "mem_alloc2 pad=0",
      "classdb_register_extension_class_method QuendrixSpike::ping",
      // All of it released as soon as the engine has it.
      "mem_free2 pad=0",
      "mem_free2 pad=0",
      "~String \"\"",
      "~StringName \"\"",
      "~StringName \"value\"",
      "mem_free2 pad=0",
      "~String \"\"",
      "~StringName \"\"",
      "~StringName \"\"",
      "~StringName \"ping\"",
      // The definition (its argument names, then its name), then the method
      // name, then the argument name.
      "~StringName \"value\"",
      "mem_free2 pad=0",
      "~StringName \"ping\"",
      "~StringName \"ping\"",
      "~StringName \"value\"",
      // The new record, parent name before name.
      "~StringName \"RefCounted\"",
      "~StringName \"QuendrixSpike\"",
  };
  EXPECT_EQ(step["level 2 up"], expected);
}

// Each Object method is looked up on its first use, through a name made and
// released around the lookup; later uses call it at once.
TEST_F(FirstCalls, ObjectMethodsAreLookedUpOnTheirFirstUse) {
  ASSERT_GE(step["first creation"].size(), 6u);
  const std::vector<std::string> notified(step["first creation"].begin() + 6, step["first creation"].end());
  EXPECT_EQ(notified, (std::vector<std::string>{
                          "string_name_new_with_latin1_chars \"notification\" static=0",
                          "classdb_get_method_bind Object::notification hash=4023243586",
                          "~StringName \"notification\"",
                          "object_method_bind_ptrcall notification",
                      }));
  const std::vector<std::string> &text = step["first text form"];
  ASSERT_GE(text.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(text.begin(), text.begin() + 11),
            (std::vector<std::string>{
                "string_name_new_with_latin1_chars \"get_instance_id\" static=0",
                "classdb_get_method_bind Object::get_instance_id hash=2455072627",
                "~StringName \"get_instance_id\"",
                "object_method_bind_ptrcall get_instance_id",
                "String() \"\"",
                "String.num_int64 123 base=10",
                "string_name_new_with_latin1_chars \"get_class\" static=0",
                "classdb_get_method_bind Object::get_class hash=201670096",
                "~StringName \"get_class\"",
                "String() \"\"",
                "object_method_bind_ptrcall get_class",
            }));
}

// Every name the library makes from text, over the whole life: each made not
// static, in this order, and no other.
TEST_F(FirstCalls, EveryNameMadeFromTextIsNotStatic) {
  std::vector<std::string> made;
  for (const standin::Call &c : all)
    if (c.function == "string_name_new_with_latin1_chars") made.push_back(c.detail);
  const std::vector<std::string> expected = {
      "\"num_int64\" static=0",  "\"push_back\" static=0",    "\"Object\" static=0",
      "\"ClassDB\" static=0",    "\"RefCounted\" static=0",   "\"value\" static=0",
      "\"ping\" static=0",       "\"RefCounted\" static=0",   "\"notification\" static=0",
      "\"get_instance_id\" static=0", "\"get_class\" static=0",
  };
  EXPECT_EQ(made, expected);
}

// Only the arrays are padded: ping's argument-type list and the property
// array; every other block (instances, records, lists) is taken unpadded, and
// each goes back with the flag it was taken with.
TEST_F(FirstCalls, OnlyTheArgumentTypeListAndThePropertyArrayArePadded) {
  std::vector<std::pair<size_t, bool>> padded;
  size_t unpadded = 0;
  for (const auto &block : engine->blocks_taken_list()) {
    if (block.second)
      padded.push_back(block);
    else
      unpadded++;
  }
  EXPECT_EQ(padded, (std::vector<std::pair<size_t, bool>>{{2 * sizeof(int32_t), true}, {0, true}}));
  size_t freed_padded = 0, freed_unpadded = 0;
  for (const standin::Call &c : all) {
    if (c.function != "mem_free2") continue;
    (c.detail == "pad=1" ? freed_padded : freed_unpadded)++;
  }
  EXPECT_EQ(freed_padded, padded.size());
  EXPECT_EQ(freed_unpadded, unpadded);
}

}  // namespace
}  // namespace quendrix_test
