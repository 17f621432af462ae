// What the bindings do where their own memory runs out or moves under them,
// driven through the probe library.
#include "fixture.hpp"

namespace quendrix_test {
namespace {

TEST(Soundness, NoRoomForTheModuleCallbacksRecordRefusesTheLoad) {
  standin::Engine engine;
  expect_probe_refuses(engine, "probe_without_record");
  auto errors = engine.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].printer, "print_error");
  EXPECT_EQ(errors[0].description, "Out of memory: no room for the module callbacks record.");
  EXPECT_EQ(errors[0].function, "init");
  EXPECT_EQ(engine.lookups(), std::vector<std::string>{"print_error"}) << "nothing else is loaded";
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
