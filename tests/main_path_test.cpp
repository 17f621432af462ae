// An object's whole life as the engine leads it: load, register, create,
// call, free, levels down, unload.
#include <cstdint>

#include "fixture.hpp"

namespace quendrix_test {
namespace {

using standin::Value;

// One row of the ping table. Both fields are 64 bits wide, as the engine's integers are, while the
// sum is made in 32. For 2147484 the sum is 2147484251, past the 32-bit maximum of 2147483647, so
// 4294967296 comes off and -2147483045 is left.
struct PingCase {
  int64_t argument;
  int64_t result;
};

// value * 1000 + 251 in 32 bits; engine integers are narrowed to their low
// 32 bits on the way in.
const PingCase ping_cases[] = {
    {0, 251},
    {1, 1251},
    {-1, -749},
    {2147483, 2147483251},
    {2147484, -2147483045},
    {-2147483, -2147482749},
    {-2147484, 2147483547},
    {2147483647, -749},
    {-2147483648LL, 251},
    {4294967301LL, 5251},  // 2^32 + 5
    {2147483648LL, 251},   // 2^31
    {7, 7251},
};

// A test body starts with the library loaded and the class registered. One that takes the levels
// down must bring them up again or set levels_are_up to false before it ends.
class MainPath : public Loaded {};

// Sends every row through both ways of calling the method. They enter the library by different
// callbacks, so a row that holds for one says nothing of the other.
TEST_F(MainPath, PingByPointerCallAndByVariantCall) {
  gdx_object object = engine->create("QuendrixSpike", true);
  ASSERT_NE(object, nullptr);
  for (const PingCase &c : ping_cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(engine->ptrcall_int(object, "ping", c.argument), c.result);
    // Filled with odd values beforehand, so that a record nobody wrote to cannot pass for
    // GDX_CALL_OK below.
    gdx_call_error error{99, 77, 55};
    Value result = engine->call(object, "ping", {Value::integer(c.argument)}, &error);
    EXPECT_EQ(error.error, GDX_CALL_OK);
    EXPECT_EQ(result.type, GDX_TYPE_INT);
    EXPECT_EQ(result.i, c.result);
  }
  // Same answer twice, on two instances: ping keeps no state.
  gdx_object other = engine->create("QuendrixSpike", false);
  // Compares the two instances with each other; that 7 gives 7251 is already pinned by the table.
  EXPECT_EQ(engine->ptrcall_int(other, "ping", 7), engine->ptrcall_int(object, "ping", 7));
  // True means this was the last reference and the object is gone. Each object here was created
  // with a count of one, so a single call must be enough.
  EXPECT_TRUE(engine->unreference(other));
  EXPECT_TRUE(engine->unreference(object));
}

// The flags is-virtual, is-abstract, is-exposed, is-runtime; every callback
// slot filled but for reference, unreference and the two virtual-call slots;
// and on a later registration the very same record.
TEST_F(MainPath, ClassRecordHasItsFlagsAndCallbacksAndIsTheSameOnEveryRegistration) {
  const standin::ExtensionClass &c = spike();
  EXPECT_EQ(c.name, "QuendrixSpike");
  EXPECT_EQ(c.parent, "RefCounted");
  const gdx_class_info &info = c.info;
  EXPECT_EQ(info.is_virtual, 0);
  EXPECT_EQ(info.is_abstract, 0);
  EXPECT_EQ(info.is_exposed, 1);
  EXPECT_EQ(info.is_runtime, 0);
  EXPECT_EQ(info.icon_path, nullptr);
  EXPECT_NE(info.set, nullptr);
  EXPECT_NE(info.get, nullptr);
  EXPECT_NE(info.get_property_list, nullptr);
  EXPECT_NE(info.free_property_list, nullptr);
  EXPECT_NE(info.property_can_revert, nullptr);
  EXPECT_NE(info.property_get_revert, nullptr);
  EXPECT_NE(info.validate_property, nullptr);
  EXPECT_NE(info.notification, nullptr);
  EXPECT_NE(info.to_string, nullptr);
  EXPECT_EQ(info.reference, nullptr);
  EXPECT_EQ(info.unreference, nullptr);
  EXPECT_NE(info.create_instance, nullptr);
  EXPECT_NE(info.free_instance, nullptr);
  EXPECT_NE(info.recreate_instance, nullptr);
  EXPECT_NE(info.get_virtual, nullptr);
  EXPECT_EQ(info.get_virtual_call_data, nullptr);
  EXPECT_EQ(info.call_virtual_with_data, nullptr);
  // The class user data is the class-name string name itself.
  ASSERT_NE(info.class_userdata, nullptr);
  // Reads the text through the pointer as the engine would, which shows that the user data points
  // at a live string name and not merely at something non-null.
  EXPECT_EQ(engine->string_name_text(info.class_userdata), "QuendrixSpike");
  // Empties the log, so that what is found in it afterwards can only come from the recreate
  // callback, which has to answer null without asking anything of the engine.
  engine->clear_calls();
  EXPECT_EQ(info.recreate_instance(info.class_userdata, nullptr), nullptr);
  EXPECT_TRUE(engine->calls().empty());

  const gdx_class_info first = info;  // a copy: the record goes with the class
  // Going down unregisters the class and coming up registers it anew. References taken from the
  // old record must not be used past this line, hence the copy above and the second spike() below.
  engine->levels_down();
  engine->levels_up();
  const gdx_class_info &again = spike().info;
  EXPECT_EQ(again.is_virtual, first.is_virtual);
  EXPECT_EQ(again.is_abstract, first.is_abstract);
  EXPECT_EQ(again.is_exposed, first.is_exposed);
  EXPECT_EQ(again.is_runtime, first.is_runtime);
  EXPECT_EQ(again.icon_path, first.icon_path);
  EXPECT_EQ(again.set, first.set);
  EXPECT_EQ(again.get, first.get);
  EXPECT_EQ(again.get_property_list, first.get_property_list);
  EXPECT_EQ(again.free_property_list, first.free_property_list);
  EXPECT_EQ(again.property_can_revert, first.property_can_revert);
  EXPECT_EQ(again.property_get_revert, first.property_get_revert);
  EXPECT_EQ(again.validate_property, first.validate_property);
  EXPECT_EQ(again.notification, first.notification);
  EXPECT_EQ(again.to_string, first.to_string);
  EXPECT_EQ(again.reference, first.reference);
  EXPECT_EQ(again.unreference, first.unreference);
  EXPECT_EQ(again.create_instance, first.create_instance);
  EXPECT_EQ(again.free_instance, first.free_instance);
  EXPECT_EQ(again.recreate_instance, first.recreate_instance);
  EXPECT_EQ(again.get_virtual, first.get_virtual);
  EXPECT_EQ(again.get_virtual_call_data, first.get_virtual_call_data);
  EXPECT_EQ(again.call_virtual_with_data, first.call_virtual_with_data);
  // Compares addresses, not text: a second string name that also reads QuendrixSpike would fail.
  // The name therefore has to outlive the unregistration between the two records.
  EXPECT_EQ(again.class_userdata, first.class_userdata) << "the one class-name string name";
}

// Tries names that look like engine virtuals, the class's own bound method and an empty name,
// since none of them may be answered with a function.
TEST_F(MainPath, GetVirtualYieldsNullForAnyName) {
  const gdx_class_info &info = spike().info;
  engine->clear_calls();
  for (const char *name : {"_ready", "_process", "ping", "", "_to_string"}) {
    void *cell = engine->new_string_name(name);
    // The hash runs from 0 to the 32-bit maximum, so that the null answer is shown to depend on
    // neither the name nor the hash.
    for (uint32_t hash : {0u, 1u, 4023243586u, 0xffffffffu})
      EXPECT_EQ(info.get_virtual(info.class_userdata, cell, hash), nullptr) << name << " " << hash;
    // The test made this string name and has to give it back itself, after the last callback that
    // reads it.
    engine->destroy_string_name(cell);
  }
  EXPECT_TRUE(engine->errors().empty());
  EXPECT_TRUE(engine->calls().empty());
}

// Asked for a class it does not have, the callback says so and answers null:
// the class's own user data once the class is gone, or any other name.
TEST_F(MainPath, GetVirtualOfAClassItDoesNotHaveReports) {
  const gdx_class_info info = spike().info;  // a copy: the record goes with the class
  engine->levels_down();
  // Tells the fixture that the levels are down already, so that its own teardown does not take
  // them down again.
  levels_are_up = false;
  ASSERT_EQ(engine->extension_class("QuendrixSpike"), nullptr);
  void *stranger = engine->new_string_name("NoSuchClass");
  void *method = engine->new_string_name("_ready");
  struct Case {
    const char *what;
    void *class_userdata;
    const char *message_start;
    const char *message;  // null where only its shape is known
  } cases[] = {
      {"the unregistered class", info.class_userdata, "Class 'QuendrixSpike' doesn't exist.",
       "Class 'QuendrixSpike' doesn't exist."},
      {"a name never registered", stranger, "Class '", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Errors add up in the engine. Without this the second row would see two of them and fail the
    // count.
    engine->clear_errors();
    EXPECT_EQ(info.get_virtual(c.class_userdata, method, 0), nullptr);
    auto errors = engine->errors();
    // Has to stop the test when the count is wrong, because the lines below index the first error.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].printer, "print_error_with_message");
    EXPECT_EQ(errors[0].description, "Method/function failed. Returning: nullptr");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the message begins with this text; otherwise the result is npos.
    EXPECT_EQ(errors[0].message.rfind(c.message_start, 0), 0u) << errors[0].message;
    EXPECT_NE(errors[0].message.find("' doesn't exist."), std::string::npos) << errors[0].message;
    if (c.message) {
      EXPECT_EQ(errors[0].message, c.message);
    }
    EXPECT_EQ(errors[0].function, "get_virtual_func");
    EXPECT_FALSE(errors[0].editor_notify);
  }
  engine->destroy_string_name(stranger);
  engine->destroy_string_name(method);
}

TEST_F(MainPath, PingIsRegisteredConstWithAResultAndOneIntArgumentNamedValue) {
  const standin::ExtensionClass &c = spike();
  ASSERT_EQ(c.methods.size(), 1u);
  const standin::Method &m = c.methods[0];
  EXPECT_EQ(m.name, "ping");
  EXPECT_EQ(m.flags, uint32_t(GDX_METHOD_NORMAL | GDX_METHOD_CONST));
  EXPECT_TRUE(m.has_return);
  EXPECT_NE(m.userdata, nullptr);
  EXPECT_NE(m.call, nullptr);
  EXPECT_NE(m.ptrcall, nullptr);
  ASSERT_TRUE(m.return_info_present);
  EXPECT_EQ(m.return_info.type, GDX_TYPE_INT);
  EXPECT_EQ(m.return_info.name, "");
  EXPECT_EQ(m.return_info.class_name, "");
  EXPECT_EQ(m.return_info.hint, 0u);
  EXPECT_EQ(m.return_info.hint_string, "");
  EXPECT_EQ(m.return_info.usage, uint32_t(GDX_USAGE_DEFAULT));
  // The type says only that it is an engine integer. The metadata adds the 32-bit width, which
  // agrees with the narrowing and wrapping seen in the ping table. The argument carries the same
  // mark.
  EXPECT_EQ(m.return_metadata, GDX_META_INT32);
  ASSERT_EQ(m.arguments.size(), 1u);
  EXPECT_EQ(m.arguments[0].type, GDX_TYPE_INT);
  EXPECT_EQ(m.arguments[0].name, "value");
  EXPECT_EQ(m.arguments[0].class_name, "");
  EXPECT_EQ(m.arguments[0].hint, 0u);
  EXPECT_EQ(m.arguments[0].hint_string, "");
  EXPECT_EQ(m.arguments[0].usage, uint32_t(GDX_USAGE_DEFAULT));
  ASSERT_EQ(m.arguments_metadata.size(), 1u);
  EXPECT_EQ(m.arguments_metadata[0], GDX_META_INT32);
  EXPECT_EQ(m.default_argument_count, 0u);
  EXPECT_TRUE(m.default_arguments_null);
}

TEST_F(MainPath, CreationAttachesTheInstanceTwiceAndNotifiesOnlyWhenAsked) {
  for (bool notify : {false, true}) {
    SCOPED_TRACE(notify);
    gdx_object object = engine->create("QuendrixSpike", notify);
    ASSERT_NE(object, nullptr);
    // The engine itself knows the object as the parent class; the extension class is laid over it
    // by attaching the instance. That is why the two names differ.
    EXPECT_EQ(engine->engine_class_of(object), "RefCounted");
    EXPECT_EQ(engine->extension_class_of(object), "QuendrixSpike");
    EXPECT_EQ(engine->reference_count(object), 1);
    gdx_instance instance = engine->instance_of(object);
    ASSERT_NE(instance, nullptr);
    // The same pointer must be found both as the object's instance and as its binding under the
    // library's token, or the library would reach two different things from one object.
    EXPECT_EQ(engine->binding_of(object, engine->token()), instance);
    const gdx_binding_callbacks *callbacks = engine->binding_callbacks_of(object, engine->token());
    ASSERT_NE(callbacks, nullptr);
    // The binding callbacks make nothing and free nothing; reference says true.
    engine->clear_calls();
    EXPECT_EQ(callbacks->create(engine->token(), object), nullptr);
    // Handed the live instance on purpose. The object is still in use after this and is released
    // at the end of the loop, so a callback that really freed the instance would spoil that
    // release.
    callbacks->free(engine->token(), object, instance);
    EXPECT_EQ(callbacks->reference(engine->token(), instance, false), 1);
    EXPECT_EQ(callbacks->reference(engine->token(), instance, true), 1);
    EXPECT_TRUE(engine->calls().empty());
    auto sent = engine->notifications_of(object);
    if (notify) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].first, 0);
      EXPECT_FALSE(sent[0].second);
    } else {
      EXPECT_TRUE(sent.empty());
    }
    EXPECT_TRUE(engine->unreference(object));
  }
}

TEST_F(MainPath, FreeInstanceOfNullDoesNothing) {
  const gdx_class_info &info = spike().info;
  // Taken before the two calls, so that a block freed or left behind by either shows as a changed
  // count.
  size_t live = engine->live_blocks();
  engine->clear_calls();
  info.free_instance(info.class_userdata, nullptr);
  // Null for the class user data as well: the callback has to return without reading either
  // argument.
  info.free_instance(nullptr, nullptr);
  EXPECT_EQ(engine->live_blocks(), live);
  EXPECT_TRUE(engine->calls().empty());
}

// Its own engine, not the fixture's, to see the whole log from the first call.
TEST(Registration, TheEngineHasTheClassBeforeTheBindingStepMakesItsNames) {
  standin::Engine engine;
  ASSERT_TRUE(engine.load(library_path()));
  // The levels are raised one by one to show that the class appears at the scene level and not
  // earlier. Emptying the log after the servers level leaves only the scene level's calls to
  // compare.
  engine.initialize_level(GDX_LEVEL_CORE);
  engine.initialize_level(GDX_LEVEL_SERVERS);
  EXPECT_EQ(engine.extension_class("QuendrixSpike"), nullptr);
  engine.clear_calls();
  engine.initialize_level(GDX_LEVEL_SCENE);
  // Memory aside: the class name is made through a UTF-32 string, the engine
  // has the class before the binding step makes its names (the argument's
  // first), and "RefCounted" was made at load already.
  std::vector<std::string> order;
  // Interface functions only: the builtins' own calls are pinned elsewhere.
  for (const standin::Call &call : engine.calls())
    if (call.kind == standin::Call::Kind::interface && call.function != "mem_alloc2" && call.function != "mem_free2")
      order.push_back(call.function + " " + call.detail);
  std::vector<std::string> expected = {
      "string_new_with_utf32_chars \"QuendrixSpike\"",
      "classdb_register_extension_class6 QuendrixSpike parent=RefCounted",
      "string_name_new_with_latin1_chars \"value\" static=0",
      "string_name_new_with_latin1_chars \"ping\" static=0",
      "classdb_register_extension_class_method QuendrixSpike::ping",
  };
  EXPECT_EQ(order, expected);
  // No fixture does this here, so the test takes the levels down itself, in reverse order, before
  // the unload is checked.
  engine.deinitialize_level(GDX_LEVEL_SCENE);
  engine.deinitialize_level(GDX_LEVEL_SERVERS);
  engine.deinitialize_level(GDX_LEVEL_CORE);
  expect_clean_unload(engine);
}

}  // namespace
}  // namespace quendrix_test

namespace quendrix_test {
namespace {

TEST_F(MainPath, ClassUserDataPlaysNoPart) {
  // Its address is a valid pointer that leads to no string name. A callback that took the user
  // data for the class name would go astray on it, as it would on null.
  int junk = 0;
  // The casts give both entries one type; a bare nullptr beside an int pointer would not let the
  // list's type be deduced.
  for (void *userdata : {static_cast<void *>(nullptr), static_cast<void *>(&junk)}) {
    gdx_object object = engine->create("QuendrixSpike", true, userdata, true);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(engine->extension_class_of(object), "QuendrixSpike");
    EXPECT_EQ(engine->ptrcall_int(object, "ping", 1), 1251);
    // Counted while the object is alive, so that the release must bring the count down by exactly
    // one block: none freed would be a leak, and more would mean something else went with it.
    size_t live = engine->live_blocks();
    EXPECT_TRUE(engine->unreference(object)) << "freed with the same odd user data";
    EXPECT_EQ(engine->live_blocks(), live - 1);
  }
}

}  // namespace
}  // namespace quendrix_test
