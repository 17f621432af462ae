// The object callbacks of the class: text form, notifications, properties.
#include "fixture.hpp"

namespace quendrix_test {
namespace {

using Callbacks = LoadedInstance;

// The id goes in unsigned and must come out as signed 64-bit decimal: 1 << 63 prints as
// -9223372036854775808, and with all 64 bits set it prints as -1.
TEST_F(Callbacks, TextFormCarriesClassAndSignedId) {
  struct Case {
    uint64_t id;
    const char *text;
  } cases[] = {
      {0, "<QuendrixSpike#0>"},
      {123, "<QuendrixSpike#123>"},
      {uint64_t(1) << 63, "<QuendrixSpike#-9223372036854775808>"},
      {~uint64_t(0), "<QuendrixSpike#-1>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // One object serves all four cases, so an id remembered from the case before would give the
    // wrong text here.
    engine->set_instance_id(object, c.id);
    auto [valid, text] = engine->to_string(object);
    EXPECT_TRUE(valid);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(Callbacks, TextFormReplacesTheOldValueOnce) {
  engine->set_instance_id(object, 123);
  auto [valid, text] = engine->to_string(object, "something before");
  EXPECT_TRUE(valid);
  EXPECT_EQ(text, "<QuendrixSpike#123>");
  // The stand-in counts every String: the old value went exactly once.
  EXPECT_EQ(engine->leftovers().strings, 0);
}

TEST_F(Callbacks, TextFormOfNullInstanceWritesNothing) {
  void *out = engine->new_string("kept");
  // Neither 0 nor 1, so a write of true or false to the flag would show.
  gdx_bool valid = 7;
  engine->clear_calls();
  // The callback is called directly here, because the test needs to pass a null instance and its
  // own output places.
  info->to_string(nullptr, &valid, out);
  EXPECT_EQ(valid, 7);
  EXPECT_EQ(engine->string_text(out), "kept");
  EXPECT_TRUE(engine->calls().empty());
  engine->destroy_string(out);
}

TEST_F(Callbacks, NotificationDoesNothing) {
  engine->clear_calls();
  size_t live = engine->live_blocks();
  // Six codes, both directions, with and without an instance: 24 calls that must leave no engine
  // call and no extra block behind.
  for (int32_t what : {0, 1, 13, -1, INT32_MAX, INT32_MIN})
    for (gdx_bool reversed : {0, 1}) {
      info->notification(instance, what, reversed);
      info->notification(nullptr, what, reversed);
    }
  EXPECT_TRUE(engine->calls().empty());
  EXPECT_EQ(engine->live_blocks(), live);
}

TEST_F(Callbacks, PropertyListIsEmptyAndTwoBlocksComeBack) {
  size_t live = engine->live_blocks();
  size_t taken = engine->blocks_taken();
  // A nonzero start proves that the callback writes the 0 itself.
  uint32_t count = 99;
  const gdx_property_info *list = info->get_property_list(instance, &count);
  EXPECT_NE(list, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(engine->blocks_taken(), taken + 2);
  // The newest blocks stand at the end of the list, so the last two entries are the pair that this
  // one call took.
  auto blocks = engine->blocks_taken_list();
  // The list behind the array unpadded, the array padded.
  EXPECT_FALSE(blocks[blocks.size() - 2].second);
  EXPECT_TRUE(blocks[blocks.size() - 1].second);
  // The array has no elements, yet it is a real block with a non-null address, which is why it has
  // to be given back.
  EXPECT_EQ(blocks[blocks.size() - 1].first, 0u);
  // The count passed here does not match the 0 reported above. Both blocks must come back all the
  // same, so freeing cannot depend on that number.
  info->free_property_list(instance, list, 12345);
  EXPECT_EQ(engine->live_blocks(), live);

  // The count pointer may be null. The list is still allocated then, and the caller still has to
  // free it.
  const gdx_property_info *unnumbered = info->get_property_list(instance, nullptr);
  EXPECT_NE(unnumbered, nullptr);
  info->free_property_list(instance, unnumbered, 0);
  EXPECT_EQ(engine->live_blocks(), live);
}

TEST_F(Callbacks, PropertyListOfNullInstanceIsNullWithCountZeroAndTakesNothing) {
  uint32_t count = 99;
  size_t taken = engine->blocks_taken();
  EXPECT_EQ(info->get_property_list(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(info->get_property_list(nullptr, nullptr), nullptr);
  // A null instance frees nothing, whatever pointer comes with it.
  int not_a_list = 0;
  // The pointer leads to a local int, not to a block from the engine's allocator, so the callback
  // has to stop at the null instance before it uses the pointer.
  info->free_property_list(nullptr, reinterpret_cast<const gdx_property_info *>(&not_a_list), 3);
  EXPECT_EQ(engine->blocks_taken(), taken);
}

// One row: the hint and hint string that go in, and the text the class name must have afterwards,
// having started as "Node".
struct ValidateCase {
  uint32_t hint;
  const char *hint_string;
  const char *class_name_after;
};

// With hint 17 the class name takes the hint string's text, so "Node" becomes "Texture2D", or
// empty when the hint string is empty. The neighbours 16 and 18 leave "Node" alone even with the
// same hint string.
TEST_F(Callbacks, ValidatePropertyTakesClassFromHintStringOnlyForResourceType) {
  const ValidateCase cases[] = {
      {17, "Texture2D", "Texture2D"},
      {17, "", ""},
      {16, "Texture2D", "Node"},
      {18, "Texture2D", "Node"},
      {0, "", "Node"},
  };
  for (const ValidateCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.hint) + " \"" + c.hint_string + "\"");
    void *name = engine->new_string_name("prop");
    void *class_name = engine->new_string_name("Node");
    void *hint_string = engine->new_string(c.hint_string);
    gdx_property_info record = {GDX_TYPE_OBJECT, name, class_name, c.hint, hint_string, 4102};
    // The answer is true whether or not the class name changed, so it does not tell the caller
    // that something was replaced.
    EXPECT_TRUE(info->validate_property(instance, &record));
    EXPECT_EQ(record.type, GDX_TYPE_OBJECT);
    EXPECT_EQ(record.name, name);
    // The record keeps its pointer while the text behind it changes. The new name is written into
    // the caller's StringName, which is why the test can still destroy it through its own pointer
    // below.
    EXPECT_EQ(record.class_name, class_name);
    EXPECT_EQ(record.hint_string, hint_string);
    EXPECT_EQ(record.hint, c.hint);
    EXPECT_EQ(record.usage, 4102u);
    EXPECT_EQ(engine->string_name_text(name), "prop");
    EXPECT_EQ(engine->string_name_text(class_name), c.class_name_after);
    EXPECT_EQ(engine->string_text(hint_string), c.hint_string);
    engine->destroy_string_name(name);
    engine->destroy_string_name(class_name);
    engine->destroy_string(hint_string);
  }
}

TEST_F(Callbacks, ValidatePropertyOfNullInstanceIsFalseAndLeavesTheRecord) {
  void *name = engine->new_string_name("prop");
  void *class_name = engine->new_string_name("Node");
  void *hint_string = engine->new_string("Texture2D");
  // The same hint and hint string turn "Node" into "Texture2D" for a live instance, so an
  // unchanged name here is due to the null instance alone.
  gdx_property_info record = {GDX_TYPE_OBJECT, name, class_name, 17, hint_string, 6};
  // Making the three strings comes first, so that whatever is recorded after this point comes from
  // the callback.
  engine->clear_calls();
  EXPECT_FALSE(info->validate_property(nullptr, &record));
  EXPECT_TRUE(engine->calls().empty());
  EXPECT_EQ(engine->string_name_text(class_name), "Node");
  engine->destroy_string_name(name);
  engine->destroy_string_name(class_name);
  engine->destroy_string(hint_string);
}

TEST_F(Callbacks, SetGetAndRevertDecline) {
  void *name = engine->new_string_name("anything");
  void *value = engine->new_variant(standin::Value::integer(5));
  // The output place holds a recognisable value, so a get or a revert that wrote to it before
  // declining would be noticed.
  void *place = engine->new_variant(standin::Value::string("untouched"));
  engine->clear_calls();
  // A live instance and a null one must decline alike, without a call into the engine.
  for (gdx_instance who : {instance, gdx_instance(nullptr)}) {
    EXPECT_FALSE(info->set(who, name, value));
    EXPECT_FALSE(info->get(who, name, place));
    EXPECT_FALSE(info->property_can_revert(who, name));
    EXPECT_FALSE(info->property_get_revert(who, name, place));
  }
  EXPECT_TRUE(engine->calls().empty());
  EXPECT_EQ(engine->variant_value(place).s, "untouched");
  engine->destroy_variant(place);
  engine->destroy_variant(value);
  engine->destroy_string_name(name);
}

// The engine is set up without the two methods that the text form relies on. The fixture derives
// from Loaded, so the test makes and releases its own object.
class MissingObjectMethods : public Loaded {
  standin::Options options() override {
    standin::Options o;
    o.missing_object_methods = {"get_class", "get_instance_id"};
    return o;
  }
};

TEST_F(MissingObjectMethods, TextFormFallsBackAndReportsOnce) {
  gdx_object object = engine->create("QuendrixSpike", true);
  engine->clear_calls();
  for (int i = 0; i < 3; i++) {
    auto [valid, text] = engine->to_string(object);
    EXPECT_TRUE(valid);
    // Without the methods the class name is empty and the id is 0, and the text still counts as
    // valid.
    EXPECT_EQ(text, "<#0>");
  }
  auto errors = engine->errors();
  // An ASSERT, because the lines below index both entries. Three text forms give two reports, one
  // for each missing method.
  ASSERT_EQ(errors.size(), 2u);
  for (const standin::ErrorReport &e : errors) {
    EXPECT_EQ(e.printer, "print_error_with_message");
    EXPECT_EQ(e.message, "Method bind was not found. Likely the engine method changed to an incompatible version.");
    EXPECT_FALSE(e.editor_notify);
  }
  // The id is looked up before the class, although the class comes first in the text.
  EXPECT_EQ(errors[0].function, "get_instance_id");
  EXPECT_EQ(errors[1].function, "get_class");
  // Each lookup made once and never retried; nothing called through it.
  std::vector<std::string> lookups;
  for (const standin::Call &c : engine->calls()) {
    // The detail is cut at its first space, which leaves the class and method, such as
    // "Object::get_class".
    if (c.function == "classdb_get_method_bind") lookups.push_back(c.detail.substr(0, c.detail.find(' ')));
    EXPECT_NE(c.function, "object_method_bind_ptrcall") << c.detail;
  }
  EXPECT_EQ(lookups, (std::vector<std::string>{"Object::get_instance_id", "Object::get_class"}));
  engine->unreference(object);
}

class MissingNotification : public Loaded {
  standin::Options options() override {
    standin::Options o;
    o.missing_object_methods = {"notification"};
    return o;
  }
};

TEST_F(MissingNotification, CreationStillReturnsTheObjectAndReportsOnce) {
  // Cleared before the first creation, unlike in the test above, because the lookup under test
  // happens while an object is being created.
  engine->clear_calls();
  for (int i = 0; i < 3; i++) {
    gdx_object object = engine->create("QuendrixSpike", true);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(engine->extension_class_of(object), "QuendrixSpike");
    // With the method missing the object simply gets no notification; creation goes on and the
    // extension class is still attached.
    EXPECT_TRUE(engine->notifications_of(object).empty());
    engine->unreference(object);
  }
  auto errors = engine->errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].printer, "print_error_with_message");
  EXPECT_EQ(errors[0].message, "Method bind was not found. Likely the engine method changed to an incompatible version.");
  EXPECT_EQ(errors[0].function, "notification");
  EXPECT_FALSE(errors[0].editor_notify);
  int lookups = 0;
  for (const standin::Call &c : engine->calls()) {
    // The comparison adds 1 when true, so this counts the lookups over all three creations.
    lookups += c.function == "classdb_get_method_bind";
    EXPECT_NE(c.function, "object_method_bind_ptrcall") << c.detail;
  }
  EXPECT_EQ(lookups, 1) << "looked up once, never retried";
}

}  // namespace
}  // namespace quendrix_test
