// The variant call of ping: what it answers for each kind of argument and
// count, what it writes into the engine's call-error record, and that it
// costs the engine nothing but variants.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cost.hpp"
#include "fixture.hpp"

namespace quendrix_test {
namespace {

using standin::Value;

// The engine hands over a record holding anything; on success the library
// writes only the error code, on a refusal the code and what it expected.
constexpr gdx_call_error kStale = {99, 77, 55};

class VariantCall : public LoadedInstance {
 protected:
  static void expect_answered(const gdx_call_error &error, const Value &result, int64_t expected) {
    EXPECT_EQ(error.error, GDX_CALL_OK);
    EXPECT_EQ(error.argument, kStale.argument);
    EXPECT_EQ(error.expected, kStale.expected);
    EXPECT_EQ(result.type, GDX_TYPE_INT);
    EXPECT_EQ(result.i, expected);
  }
  // Refused before ping ran: its result would be an integer, and the
  // argument's conversion would be in the log.
  static void expect_too_few(const gdx_call_error &error, const Value &result, const Cost &c) {
    EXPECT_EQ(error.error, GDX_CALL_TOO_FEW_ARGUMENTS);
    EXPECT_EQ(error.argument, kStale.argument);
    EXPECT_EQ(error.expected, 1);
    EXPECT_EQ(result.type, GDX_TYPE_NIL);
    for (const standin::Call &call : c.calls) EXPECT_NE(call.function, "variant to type") << call.detail;
  }
};

TEST_F(VariantCall, EachKindOfArgumentAtNoCostButVariants) {
  struct Case {
    const char *what;
    std::vector<Value> args;
    int64_t result;  // -1: refused as too few
  } cases[] = {
      {"int", {Value::integer(7)}, 7251},
      {"int past 32 bits", {Value::integer(4294967301LL)}, 5251},
      // Not an integer: the engine's own conversion decides.
      {"float", {Value::real(3.9)}, 3251},
      {"negative float", {Value::real(-3.5)}, -2749},
      {"bool", {Value::boolean(true)}, 1251},
      {"nil", {Value::nil()}, 251},
      {"String", {Value::string("12")}, 12251},
      {"StringName", {Value::string_name("ping")}, 251},
      {"one too many", {Value::integer(7), Value::string("ignored")}, 7251},
      {"none", {}, -1},
  };
  // Whatever the argument, an answered call asks the same of the engine as the
  // first, and a refused one as the first refused (each pinned in Sequences).
  std::vector<std::string> answered_log, refused_log;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    gdx_call_error error = kStale;
    Value result;
    Cost c = cost_of(*engine, [&] { result = engine->call(object, "ping", k.args, &error); });
    if (k.result == -1)
      expect_too_few(error, result, c);
    else
      expect_answered(error, result, k.result);
    std::vector<std::string> &same_as = k.result == -1 ? refused_log : answered_log;
    if (same_as.empty()) same_as = call_texts(c.calls);
    EXPECT_EQ(call_texts(c.calls), same_as);
    EXPECT_EQ(c.blocks_taken, 0u);
    EXPECT_TRUE(c.names_made.empty()) << "made \"" << c.names_made[0] << "\"";
    EXPECT_TRUE(c.names_released.empty());
    // Variants only: no string, no name, no allocation, nothing that locks
    // anything but the engine's own variant tables.
    for (const standin::Call &call : c.calls)
      EXPECT_EQ(call.function.rfind("variant", 0), 0u) << call.function << " " << call.detail;
  }
}

// The engine's count is 64 bits; the library takes its low 32, as a signed
// count, and a negative one brings nothing.
TEST_F(VariantCall, CountTakenInItsLow32Bits) {
  struct Case {
    const char *what;
    gdx_int count;
    bool answered;
  } cases[] = {
      {"2^32 + 1", gdx_int((int64_t(1) << 32) + 1), true},
      {"1", 1, true},
      {"2^32", gdx_int(int64_t(1) << 32), false},
      {"-1", -1, false},
      {"2^31", gdx_int(int64_t(1) << 31), false},
      {"INT64_MIN", std::numeric_limits<gdx_int>::min(), false},
      {"0", 0, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    gdx_call_error error = kStale;
    Value result;
    Cost c = cost_of(*engine, [&] { result = engine->call(object, "ping", {Value::integer(7)}, &error, k.count); });
    if (k.answered)
      expect_answered(error, result, 7251);
    else
      expect_too_few(error, result, c);
  }
}

}  // namespace
}  // namespace quendrix_test
