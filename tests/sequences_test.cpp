// The engine calls each operation makes, in order, as the engine's own call
// log shows them: a variant call, the text form, validate-property and the
// release of ping's method binding at unregistration.
#include <string>
#include <vector>

#include "fixture.hpp"

namespace quendrix_test {
namespace {

class Sequences : public LoadedInstance {
 protected:
  // What `step` asked of the engine: function and detail, in order.
  template <class Step>
  std::vector<std::string> log_of(Step step) {
    engine->clear_calls();
    step();
    std::vector<std::string> log;
    for (const standin::Call &c : engine->calls())
      log.push_back(c.detail.empty() ? c.function : c.function + " " + c.detail);
    return log;
  }
};

TEST_F(Sequences, VariantCall) {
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

TEST_F(Sequences, TextForm) {
  engine->set_instance_id(object, 123);
  // The first call also looks the two Object methods up; from the second on
  // the log is the same every time.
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

TEST_F(Sequences, ValidateProperty) {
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
  std::vector<std::string> released;
  std::vector<std::string> log = log_of([&] { engine->deinitialize_level(GDX_LEVEL_SCENE); });
  for (const std::string &entry : log)
    if (entry.rfind("~StringName", 0) == 0 || entry.rfind("classdb_unregister", 0) == 0) released.push_back(entry);
  const std::vector<std::string> expected = {
      "classdb_unregister_extension_class QuendrixSpike",
      // The method binding of ping: its argument names, its instance class,
      // then its name.
      "~StringName \"value\"",
      "~StringName \"QuendrixSpike\"",
      "~StringName \"ping\"",
      // The class record: method_map's key, then the parent name and the
      // name; then its key in the class map, then the registration order
      // list's entry.
      "~StringName \"ping\"",
      "~StringName \"RefCounted\"",
      "~StringName \"QuendrixSpike\"",
      "~StringName \"QuendrixSpike\"",
      "~StringName \"QuendrixSpike\"",
  };
  EXPECT_EQ(released, expected);
  engine->deinitialize_level(GDX_LEVEL_SERVERS);
  engine->deinitialize_level(GDX_LEVEL_CORE);
  levels_are_up = false;
}

}  // namespace
}  // namespace quendrix_test
