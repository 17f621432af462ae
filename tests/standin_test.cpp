// The stand-in's own fault detection and engine values, driven through the
// interface functions directly: no library is loaded here.
#include "standin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using standin::Engine;
using standin::Value;

namespace {

// Looks up an interface function by name and casts it to the type the caller gives. A missing name
// is recorded as a failure but does not stop the test, and null is returned, so a caller that uses
// the result at once depends on the name being present.
template <typename Fn>
Fn get(const char *name) {
  Fn fn = reinterpret_cast<Fn>(Engine::lookup(name));
  if (!fn) ADD_FAILURE() << "no interface function " << name;
  return fn;
}

// Each test gets its own engine, made before the body and destroyed after it. What is still unread
// at that point is reported, so a test should read faults() and leftovers() after its last change,
// as the end of most tests here does.
class StandIn : public ::testing::Test {
 protected:
  // Searches every fault since the engine was made, not just the latest, so an earlier fault with
  // the same text would also match. The fault counts some tests take before and after a step pin
  // down what that step added.
  bool faulted_with(const char *text) const {
    for (const standin::Fault &f : engine.faults())
      if (f.what.find(text) != std::string::npos) return true;
    return false;
  }
  // Each call takes one reference, which the test must give back by passing the handle's address
  // to the StringName destructor. Otherwise it shows up in leftovers().string_names.
  void *name(const char *text) {  // a library-held StringName
    void *handle = nullptr;
    get<gdx_fn_string_name_new_with_latin1_chars>("string_name_new_with_latin1_chars")(&handle, text, 0);
    return handle;
  }
  void *string(const char *text) {  // a library-held String
    void *handle = nullptr;
    get<gdx_fn_string_new_with_latin1_chars>("string_new_with_latin1_chars")(&handle, text);
    return handle;
  }
  Engine engine;
};

TEST_F(StandIn, AllocatorCatchesWrongFlagDoubleFreeAndStrangers) {
  auto alloc = get<gdx_fn_mem_alloc2>("mem_alloc2");
  auto free = get<gdx_fn_mem_free2>("mem_free2");

  // Two requests of size zero must still give separate, non-null blocks that differ only in the
  // pad flag, because the later checks free them one by one.
  void *padded = alloc(0, 1);
  void *plain = alloc(0, 0);
  ASSERT_NE(padded, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(padded, plain);
  // Writing just before the returned pointer checks that a padded block really begins at least 8
  // bytes earlier. The plain block has no such room, so the same write there would be out of
  // bounds.
  std::memset(static_cast<char *>(padded) - 8, 0xAB, 8);  // the caller's 8 bytes
  EXPECT_EQ(engine.blocks_taken_list(), (std::vector<std::pair<size_t, bool>>{{0, true}, {0, false}}));

  free(padded, 0);
  EXPECT_TRUE(faulted_with("taken with pad=1, freed with pad=0"));
  EXPECT_EQ(engine.live_blocks(), 1u);  // freed all the same, with its real flag

  free(plain, 0);
  EXPECT_TRUE(engine.leftovers().empty());
  // The count is taken after the wrong-flag fault. The second free of plain and the free of a
  // stack address add one fault each, and freeing null adds none, which gives before + 2.
  size_t before = engine.faults().size();
  free(plain, 0);
  EXPECT_TRUE(faulted_with("freed twice"));
  int stranger = 0;
  free(&stranger, 1);
  EXPECT_TRUE(faulted_with("was never taken"));
  free(nullptr, 1);
  EXPECT_EQ(engine.faults().size(), before + 2);
}

TEST_F(StandIn, StringNamesAreInternedCountedAndGuarded) {
  auto destroy = get<gdx_fn_variant_get_ptr_destructor>("variant_get_ptr_destructor")(GDX_TYPE_STRING_NAME);
  ASSERT_NE(destroy, nullptr);
  void *a = name("RefCounted");
  void *b = name("RefCounted");
  EXPECT_NE(a, nullptr);
  // Equal text gives the same handle, so the two names are one entry with a count of 2, and each
  // needs its own release. The empty name is the null handle and adds no entry.
  EXPECT_EQ(a, b);
  EXPECT_EQ(name(""), nullptr);
  EXPECT_EQ(engine.leftovers().string_names, (std::map<std::string, int>{{"RefCounted", 2}}));

  destroy(&a);
  destroy(&b);
  // These two lists are logs with an entry for every making and every release, so they still hold
  // both names after the count has dropped to zero and leftovers() is empty.
  EXPECT_EQ(engine.string_names_made(), (std::vector<std::string>{"RefCounted", "RefCounted"}));
  EXPECT_EQ(engine.string_names_released(), (std::vector<std::string>{"RefCounted", "RefCounted"}));
  EXPECT_TRUE(engine.faults().empty());
  EXPECT_TRUE(engine.leftovers().empty());

  void *stale = name("RefCounted");
  // Both variables hold the same handle but only one reference was taken. The first destroy brings
  // the count from 1 to 0, so the second has nothing left to release and must be reported.
  void *copy = stale;
  destroy(&stale);
  destroy(&copy);
  EXPECT_TRUE(faulted_with("released past zero"));
  int junk = 0;
  void *unknown = &junk;
  destroy(&unknown);
  EXPECT_TRUE(faulted_with("unknown StringName handle"));
  void *empty = nullptr;
  size_t before = engine.faults().size();
  destroy(&empty);
  EXPECT_EQ(engine.faults().size(), before);
}

TEST_F(StandIn, StringAddAssignsIntoTheResultAndReleasesItsOldValue) {
  auto add = get<gdx_fn_variant_get_ptr_operator_evaluator>("variant_get_ptr_operator_evaluator")(
      GDX_OP_ADD, GDX_TYPE_STRING, GDX_TYPE_STRING);
  auto destroy = get<gdx_fn_variant_get_ptr_destructor>("variant_get_ptr_destructor")(GDX_TYPE_STRING);
  ASSERT_NE(add, nullptr);
  void *left = string("<Quendrix");
  void *right = string("Spike>");
  // The result has to be a valid String before the call, since the operator assigns over it. If
  // the old value were not released, the count below would be higher than 3.
  void *result = string("old value");
  add(&left, &right, &result);
  EXPECT_EQ(engine.string_text(&result), "<QuendrixSpike>");
  // Here the result is also the left operand, so the sum has to be worked out before the old value
  // is let go: "<QuendrixSpike>" plus "Spike>" gives "<QuendrixSpike>Spike>".
  add(&result, &right, &result);  // the result may be an operand
  EXPECT_EQ(engine.string_text(&result), "<QuendrixSpike>Spike>");
  EXPECT_EQ(engine.leftovers().strings, 3);
  for (void **s : {&left, &right, &result}) destroy(s);
  EXPECT_TRUE(engine.faults().empty());
  EXPECT_TRUE(engine.leftovers().empty());
}

TEST_F(StandIn, NumInt64WritesTheNumberInTheGivenBase) {
  auto find = get<gdx_fn_variant_get_ptr_builtin_method>("variant_get_ptr_builtin_method");
  void *method = name("num_int64");
  // A method is found only when the hash matches as well as the name, so a wrong hash answers
  // null.
  EXPECT_EQ(find(GDX_TYPE_STRING, &method, 12345), nullptr);
  auto num = find(GDX_TYPE_STRING, &method, GDX_HASH_STRING_NUM_INT64);
  ASSERT_NE(num, nullptr);
  struct Case {
    int64_t number, base;
    gdx_bool capitalize;
    const char *text;
  };
  // The smallest int64 is listed because its positive counterpart does not fit in the type, so
  // simply negating it would overflow. For -255 in base 16 the digits are 15 and 15, written FF
  // when capitalize is set, with the sign in front.
  const Case cases[] = {{0, 10, 0, "0"},
                        {123, 10, 0, "123"},
                        {-1, 10, 0, "-1"},
                        {std::numeric_limits<int64_t>::min(), 10, 0, "-9223372036854775808"},
                        {std::numeric_limits<int64_t>::max(), 10, 0, "9223372036854775807"},
                        {255, 16, 0, "ff"},
                        {-255, 16, 1, "-FF"},
                        {5, 2, 0, "101"}};
  void *out = string("replaced");
  for (const Case &c : cases) {
    // Arguments go by address, which is why the case keeps them as fields of the exact types the
    // call reads. There is no instance, hence the null first argument, and out is assigned over on
    // each pass, so one destroy after the loop is enough.
    const gdx_cptr args[] = {&c.number, &c.base, &c.capitalize};
    num(nullptr, args, &out, 3);
    EXPECT_EQ(engine.string_text(&out), c.text) << c.number << " in base " << c.base;
  }
  get<gdx_fn_variant_get_ptr_destructor>("variant_get_ptr_destructor")(GDX_TYPE_STRING)(&out);
  get<gdx_fn_variant_get_ptr_destructor>("variant_get_ptr_destructor")(GDX_TYPE_STRING_NAME)(&method);
  EXPECT_TRUE(engine.faults().empty());
  EXPECT_TRUE(engine.leftovers().empty());
}

TEST_F(StandIn, ConversionToIntegerFollowsTheEngine) {
  auto to_int = get<gdx_fn_get_variant_to_type_constructor>("get_variant_to_type_constructor")(GDX_TYPE_INT);
  ASSERT_NE(to_int, nullptr);
  const int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
  // 4294967301 is 2^32 + 5, so a cut to 32 bits would show as 5. Reals drop their fraction towards
  // zero, NaN gives 0, and values out of range stop at the nearest limit. Strings are read as an
  // optional sign and then digits up to the first other character, so "-17abc" gives -17 and " 5"
  // gives 0. A StringName gives 0 even when its text is a number.
  const std::pair<Value, int64_t> cases[] = {
      {Value::integer(4294967301), 4294967301},
      {Value::boolean(true), 1},
      {Value::boolean(false), 0},
      {Value::real(3.9), 3},
      {Value::real(-3.9), -3},
      {Value::real(std::nan("")), 0},
      {Value::real(1e300), max},
      {Value::real(-1e300), min},
      {Value::string("42"), 42},
      {Value::string("-17abc"), -17},
      {Value::string("+5"), 5},
      {Value::string("abc"), 0},
      {Value::string(""), 0},
      {Value::string(" 5"), 0},
      {Value::string("99999999999999999999"), max},
      {Value::string("-9223372036854775808"), min},
      {Value::string("-99999999999999999999"), min},
      {Value::nil(), 0},
      {Value::string_name("12"), 0},
  };
  for (const auto &c : cases) {
    void *v = engine.new_variant(c.first);
    // No case expects this starting value, so a conversion that leaves out unwritten fails instead
    // of passing by chance.
    int64_t out = -12345;
    to_int(&out, v);
    EXPECT_EQ(out, c.second) << "type " << c.first.type << " \"" << c.first.s << "\" " << c.first.f;
    engine.destroy_variant(v);
  }
  EXPECT_TRUE(engine.faults().empty());
  EXPECT_TRUE(engine.leftovers().empty());
}

TEST_F(StandIn, VariantsTheLibraryMakesAreTrackedByAddress) {
  auto copy = get<gdx_fn_variant_new_copy>("variant_new_copy");
  auto destroy = get<gdx_fn_variant_destroy>("variant_destroy");
  void *source = engine.new_variant(Value::string("deep"));
  // The variant lives in the test's own storage, so the engine can know it only by this address.
  // The copy must be destroyed through the interface before the array goes out of scope.
  alignas(8) unsigned char mine[GDX_VARIANT_SIZE];
  copy(mine, source);
  engine.destroy_variant(source);  // the copy has its own String
  EXPECT_EQ(engine.variant_value(mine).s, "deep");
  EXPECT_EQ(engine.leftovers().variants, 1);
  destroy(mine);
  EXPECT_TRUE(engine.leftovers().empty());
  destroy(mine);
  EXPECT_TRUE(faulted_with("is not a live variant"));
}

TEST_F(StandIn, ObjectsAnswerTheirClassAndRejectBadHandles) {
  void *refcounted = name("RefCounted");
  void *object_name = name("Object");
  void *get_class = name("get_class");
  auto construct = get<gdx_fn_classdb_construct_object3>("classdb_construct_object3");
  auto bind = get<gdx_fn_classdb_get_method_bind>("classdb_get_method_bind");
  auto ptrcall = get<gdx_fn_object_method_bind_ptrcall>("object_method_bind_ptrcall");

  gdx_object object = construct(&refcounted);
  ASSERT_NE(object, nullptr);
  // A new RefCounted object already holds one reference, so the single unreference below is the
  // last one and returns true.
  EXPECT_EQ(engine.reference_count(object), 1);
  EXPECT_EQ(bind(&object_name, &get_class, 1), nullptr);
  gdx_method_bind get_class_bind = bind(&object_name, &get_class, GDX_HASH_OBJECT_GET_CLASS);
  ASSERT_NE(get_class_bind, nullptr);
  // Null is a valid empty String, so the call can assign the class name into it.
  void *text = nullptr;
  ptrcall(get_class_bind, object, nullptr, &text);
  EXPECT_EQ(engine.string_text(&text), "RefCounted");

  int junk = 0;
  ptrcall(get_class_bind, &junk, nullptr, &text);
  EXPECT_TRUE(faulted_with("is not a live object"));
  // "get_class" is a properly made StringName but names no class, so construction must answer null
  // and record a fault.
  EXPECT_EQ(construct(&get_class), nullptr);
  EXPECT_TRUE(faulted_with("cannot construct \"get_class\""));

  EXPECT_TRUE(engine.unreference(object));
  get<gdx_fn_variant_get_ptr_destructor>("variant_get_ptr_destructor")(GDX_TYPE_STRING)(&text);
  for (void **n : {&refcounted, &object_name, &get_class})
    get<gdx_fn_variant_get_ptr_destructor>("variant_get_ptr_destructor")(GDX_TYPE_STRING_NAME)(n);
  EXPECT_TRUE(engine.leftovers().empty()) << engine.leftovers().describe();
}

// What the library's used-classes callback does: appends through push_back.
void push_two_names(gdx_ptr array) {
  auto find = get<gdx_fn_variant_get_ptr_builtin_method>("variant_get_ptr_builtin_method");
  void *push_back_name = nullptr;
  get<gdx_fn_string_name_new_with_latin1_chars>("string_name_new_with_latin1_chars")(&push_back_name, "push_back", 0);
  // The hash 777 is only a marker: the lookup accepts it for push_back, and
  // ClassesUsedCollectsWhatTheCallbackPushes searches the recorded calls for "hash=777". Change
  // both together.
  auto push_back = find(GDX_TYPE_PACKED_STRING_ARRAY, &push_back_name, 777);
  for (const char *text : {"QuendrixSpike", "Other"}) {
    void *s = nullptr;
    get<gdx_fn_string_new_with_latin1_chars>("string_new_with_latin1_chars")(&s, text);
    gdx_bool done = 0;
    const gdx_cptr args[] = {&s};
    if (push_back) push_back(array, args, &done, 1);
    EXPECT_EQ(done, 1);
    // The String is released right after the push, so the array must keep its own hold on the text
    // for classes_used() to return it later.
    get<gdx_fn_variant_get_ptr_destructor>("variant_get_ptr_destructor")(GDX_TYPE_STRING)(&s);
  }
  get<gdx_fn_variant_get_ptr_destructor>("variant_get_ptr_destructor")(GDX_TYPE_STRING_NAME)(&push_back_name);
}

TEST_F(StandIn, ClassesUsedCollectsWhatTheCallbackPushes) {
  get<gdx_fn_editor_register_get_classes_used_callback>("editor_register_get_classes_used_callback")(
      engine.token(), push_two_names);
  EXPECT_EQ(engine.classes_used(), (std::vector<std::string>{"QuendrixSpike", "Other"}));
  bool hash_recorded = false;
  for (const standin::Call &c : engine.calls())
    hash_recorded |= c.function == "variant_get_ptr_builtin_method" && c.detail.find("hash=777") != std::string::npos;
  EXPECT_TRUE(hash_recorded);
  EXPECT_TRUE(engine.faults().empty());
  EXPECT_TRUE(engine.leftovers().empty());
}

TEST(StandInLookup, MissingFunctionsAnswerNullAndEveryAskIsRecorded) {
  standin::Options options;
  options.missing_functions = {"mem_free2"};
  Engine engine(options);
  EXPECT_NE(Engine::lookup("mem_alloc2"), nullptr);
  EXPECT_EQ(Engine::lookup("mem_free2"), nullptr);
  EXPECT_EQ(Engine::lookup("no_such_function"), nullptr);
  EXPECT_EQ(engine.lookups(), (std::vector<std::string>{"mem_alloc2", "mem_free2", "no_such_function"}));
}

}  // namespace

namespace {

// The report hook is a plain function pointer and can capture nothing, so what it receives is kept
// here. Tests clear the list before use. Its address also serves as a pointer the allocator never
// handed out.
std::vector<std::string> ends_reported;
void note_end(const std::string &what) { ends_reported.push_back(what); }

// An engine that goes while something is unchecked says so; what the caller
// read, and nothing changed since, goes without a word.
TEST(StandInEnd, WhatNoOneCheckedIsReported) {
  // A step runs against a fresh engine, which is then destroyed. Reading leftovers() or faults()
  // counts as checking them, but a later change undoes that: in "read, then one more" the report
  // names both Strings, not just the new one.
  struct Case {
    const char *what;
    void (*step)(Engine &);
    const char *reported;  // empty: nothing
  } cases[] = {
      {"a String left, unread",
       [](Engine &) {
         void *s = nullptr;
         get<gdx_fn_string_new_with_latin1_chars>("string_new_with_latin1_chars")(&s, "kept");
       },
       "left behind, never checked: 1 String(s)"},
      {"a String left and read",
       [](Engine &e) {
         void *s = nullptr;
         get<gdx_fn_string_new_with_latin1_chars>("string_new_with_latin1_chars")(&s, "kept");
         EXPECT_EQ(e.leftovers().strings, 1);
       },
       ""},
      {"read, then one more",
       [](Engine &e) {
         void *s = nullptr, *t = nullptr;
         get<gdx_fn_string_new_with_latin1_chars>("string_new_with_latin1_chars")(&s, "kept");
         EXPECT_EQ(e.leftovers().strings, 1);
         get<gdx_fn_string_new_with_latin1_chars>("string_new_with_latin1_chars")(&t, "more");
       },
       "left behind, never checked: 2 String(s)"},
      {"a fault, unread", [](Engine &) { get<gdx_fn_mem_free2>("mem_free2")(&ends_reported, 0); }, "fault never read"},
      {"a fault, read",
       [](Engine &e) {
         get<gdx_fn_mem_free2>("mem_free2")(&ends_reported, 0);
         EXPECT_EQ(e.faults().size(), 1u);
       },
       ""},
  };
  // The hook outlives any single engine, so the previous one is kept and put back at the end for
  // the tests that follow.
  Engine::UncheckedReport before = Engine::on_unchecked_unload(&note_end);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ends_reported.clear();
    {
      Engine engine;
      c.step(engine);
    }
    if (!*c.reported) {
      EXPECT_TRUE(ends_reported.empty()) << ends_reported[0];
    } else {
      ASSERT_EQ(ends_reported.size(), 1u);
      EXPECT_NE(ends_reported[0].find(c.reported), std::string::npos) << ends_reported[0];
    }
  }
  Engine::on_unchecked_unload(before);
}

// One live engine per process: a second Engine made while one lives is the
// maker's fault, reported through the unchecked report (by default an abort);
// the first stays the one the interface reaches, before and after the
// second goes, and an engine made once none lives is no fault.
TEST(StandInEnd, ASecondLiveEngineIsReportedAndTheFirstStaysLive) {
  Engine::UncheckedReport before = Engine::on_unchecked_unload(&note_end);
  ends_reported.clear();
  {
    Engine first;
    {
      Engine second;
      // The report comes while the second engine is being made, not when it goes, so it is already
      // there at this point.
      ASSERT_EQ(ends_reported.size(), 1u);
      EXPECT_EQ(ends_reported[0], "a second Engine was made while one lives: the interface keeps reaching the first");
      EXPECT_NE(Engine::lookup("mem_alloc2"), nullptr);
      EXPECT_TRUE(second.lookups().empty());
      EXPECT_EQ(first.lookups(), std::vector<std::string>{"mem_alloc2"});
    }
    // Destroying the second engine must not detach the interface from the first, so this lookup
    // still lands in the first one's list.
    EXPECT_NE(Engine::lookup("mem_free2"), nullptr);
    EXPECT_EQ(first.lookups(), (std::vector<std::string>{"mem_alloc2", "mem_free2"}));
  }
  {
    Engine next;
    EXPECT_NE(Engine::lookup("mem_alloc2"), nullptr);
    EXPECT_EQ(next.lookups(), std::vector<std::string>{"mem_alloc2"});
  }
  // Still the one report from the second engine's making: none of the three engines had anything
  // unchecked when it went, and next was made with no other alive.
  EXPECT_EQ(ends_reported.size(), 1u) << ends_reported.back();
  Engine::on_unchecked_unload(before);
}

// Quiet by default: faults and error reports go to the records only, not to
// standard error, unless the engine is asked to echo them.
TEST(StandInEnd, ReportsGoToStandardErrorOnlyWhenAskedFor) {
  for (bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "echo_reports" : "the default");
    standin::Options options;
    options.echo_reports = echo;
    testing::internal::CaptureStderr();
    {
      Engine engine(options);
      get<gdx_fn_mem_free2>("mem_free2")(&ends_reported, 0);
      get<gdx_fn_print_error>("print_error")("a description", "a_function", "a_file.cpp", 12, 0);
      // Reading the fault here keeps the engine's end from reporting it as unchecked, which by
      // default aborts.
      EXPECT_EQ(engine.faults().size(), 1u);
      EXPECT_EQ(engine.errors().size(), 1u);
    }
    // Taken after the engine is gone, so the default case also proves that its end writes nothing
    // to standard error.
    std::string said = testing::internal::GetCapturedStderr();
    if (!echo) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find("standin fault: mem_free2: "), std::string::npos) << said;
      EXPECT_NE(said.find("ERROR: a description\n   at: a_function (a_file.cpp:12)\n"), std::string::npos) << said;
    }
  }
}

}  // namespace
