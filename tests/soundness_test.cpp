// What the bindings do where their own memory runs out or moves under them,
// driven through the probe library.
#include "fixture.hpp"

namespace quendrix_test {
namespace {

// The refusal's one report, from init, without editor notification.
void expect_one_report(const standin::Engine &engine, const char *printer, const char *description) {
  auto errors = engine.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].printer, printer);
  EXPECT_EQ(errors[0].description, description);
  EXPECT_EQ(errors[0].function, "init");
  EXPECT_FALSE(errors[0].editor_notify);
}

TEST(Soundness, NoRoomForTheModuleCallbacksRecordRefusesTheLoad) {
  standin::Engine engine;
  expect_probe_refuses(engine, "probe_without_record");
  expect_one_report(engine, "print_error", "Out of memory: no room for the module callbacks record.");
  EXPECT_EQ(engine.lookups(), std::vector<std::string>{"print_error"}) << "nothing else is loaded";
  expect_clean_unload(engine);
}

// Engine 4.0 passed its interface record where the lookup goes now. With no
// room for the module callbacks record, the 4.0 refusal goes through that
// record's own printer, and the record is never called as a lookup (which
// would run its version numbers as code).
TEST(Soundness, NoRoomInA40EngineIsThe40RefusalThroughItsPrinter) {
  standin::Options o;
  o.pass_4_0_record = true;
  standin::Engine engine(o);
  expect_probe_refuses(engine, "probe_without_record");
  expect_one_report(engine, "print_error_4_0", "Cannot load a GDExtension built for Godot 4.1+ in Godot 4.0.");
  EXPECT_TRUE(engine.lookups().empty()) << engine.lookups()[0];
  std::vector<std::string> functions;
  for (const standin::Call &c : engine.calls()) functions.push_back(c.function);
  EXPECT_EQ(functions, std::vector<std::string>{"print_error_4_0"});
  expect_clean_unload(engine);
}

TEST(Soundness, NoRoomAndNoPrinterSaysSoOnStandardOutput) {
  standin::Options o;
  o.missing_functions = {"print_error"};
  standin::Engine engine(o);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(engine.load(probe_path, "probe_without_record"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Out of memory: no room for the module callbacks record.\n");
  EXPECT_TRUE(engine.errors().empty());
  expect_clean_unload(engine);
}

TEST(Soundness, AListTakesInItsOwnElementAsItGrows) {
  standin::Engine engine;
  ASSERT_TRUE(engine.load(probe_path, "probe_levels")) << engine.load_error();
  auto takes_own = reinterpret_cast<int (*)()>(engine.symbol("probe_list_takes_its_own_element"));
  ASSERT_NE(takes_own, nullptr);
  EXPECT_EQ(takes_own(), 1);
  EXPECT_TRUE(engine.faults().empty());
  expect_clean_unload(engine);
}

}  // namespace
}  // namespace quendrix_test
