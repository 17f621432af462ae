// When the engine allocator has no memory to give, and what the stand-in
// allocator guards for the engine.
//
// The bindings decide a null from the engine allocator once, in
// Memory::alloc_static: a fatal report through the engine's printer, then
// abort, never a write through null. The table below drives a null at each
// allocation the library makes on load, registration, creation, call, text
// form and property list; each ends in that report, so each is a death test,
// whose printed text (the stand-in's and the bindings') it checks.
#include <cstdio>
#include <cstring>

#include "death.hpp"
#include "fixture.hpp"

namespace quendrix_test {
namespace {

enum Phase { LOAD, REGISTRATION, CREATION, CALL, TEXT_FORM, PROPERTY_LIST, TAKEDOWN, PHASES };
const char *const phase_names[PHASES] = {"load",      "registration",  "creation", "call",
                                         "text form", "property list", "takedown"};

// The library's life, each phase announced to `enter` before it starts;
// false when a step went otherwise than it goes with memory to spare.
template <class Enter>
bool live_through(standin::Engine &engine, Enter enter) {
  enter(LOAD);
  if (!engine.load(library_path())) return false;
  enter(REGISTRATION);
  engine.levels_up();
  const standin::ExtensionClass *spike = engine.extension_class("QuendrixSpike");
  if (!spike) return false;
  enter(CREATION);
  gdx_object object = engine.create("QuendrixSpike", true);
  gdx_instance instance = engine.instance_of(object);
  enter(CALL);
  bool answered = engine.ptrcall_int(object, "ping", 7) == 7251;
  gdx_call_error error{};
  standin::Value by_variant = engine.call(object, "ping", {standin::Value::integer(8)}, &error);
  answered = answered && error.error == GDX_CALL_OK && by_variant.i == 8251;
  enter(TEXT_FORM);
  answered = answered && engine.to_string(object).first;
  enter(PROPERTY_LIST);
  uint32_t count = 1;
  const gdx_property_info *list = spike->info.get_property_list(instance, &count);
  answered = answered && list && count == 0;
  spike->info.free_property_list(instance, list, count);
  enter(TAKEDOWN);
  answered = engine.unreference(object) && answered;
  engine.levels_down();
  return answered;
}

// One allocation the library makes, in the order it makes them.
struct Allocation {
  Phase phase;
  const char *what;
  size_t size;
  bool pad;
};
const Allocation allocations[] = {
    {LOAD, "the binding-callbacks table's storage (Object, ClassDB, RefCounted)", 96, false},
    {REGISTRATION, "QuendrixSpike's class record", 112, false},
    {REGISTRATION, "the class map's storage", 64, false},
    {REGISTRATION, "the registration order's storage", 32, false},
    {REGISTRATION, "ping's definition: its argument-name list (D_METHOD)", 32, false},
    {REGISTRATION, "ping's method-binding record", 104, false},
    {REGISTRATION, "the binding record's argument-type array", 8, true},
    {REGISTRATION, "the binding record's argument-name list", 32, false},
    {REGISTRATION, "the class's method map storage", 64, false},
    {REGISTRATION, "ping's method information: the argument descriptions", 192, false},
    {REGISTRATION, "ping's method information: the argument metadata", 16, false},
    {REGISTRATION, "ping's method information: the argument records", 192, false},
    {CREATION, "the QuendrixSpike instance", 16, false},
    {PROPERTY_LIST, "the property list", 16, false},
    {PROPERTY_LIST, "the property array handed to the engine", 0, true},
};
constexpr size_t allocation_count = sizeof(allocations) / sizeof(allocations[0]);

std::string describe(const Allocation &a) {
  return std::string(phase_names[a.phase]) + ": " + a.what + " (size=" + std::to_string(a.size) +
         " pad=" + (a.pad ? "1" : "0") + ")";
}

// The table is every allocation there is: with memory to spare, the
// library takes these blocks in this order, in these phases, and no other
// (none on a call, none for the text form, none to go).
TEST(AllocationFailures, TheTableHoldsEveryAllocationTheLibraryMakes) {
  std::vector<std::string> seen;
  {
    standin::Engine engine;
    Phase phase = LOAD;
    size_t taken = 0;
    auto note_blocks = [&] {
      std::vector<std::pair<size_t, bool>> list = engine.blocks_taken_list();
      for (; taken < list.size(); taken++)
        seen.push_back(std::string(phase_names[phase]) + " (size=" + std::to_string(list[taken].first) +
                       " pad=" + (list[taken].second ? "1" : "0") + ")");
    };
    EXPECT_TRUE(live_through(engine, [&](Phase next) {
      note_blocks();
      phase = next;
    }));
    note_blocks();
    expect_clean_unload(engine);
    note_blocks();  // the unload takes none either
  }
  std::vector<std::string> expected;
  for (const Allocation &a : allocations)
    expected.push_back(std::string(phase_names[a.phase]) + " (size=" + std::to_string(a.size) +
                       " pad=" + (a.pad ? "1" : "0") + ")");
  EXPECT_EQ(seen, expected);
}

// What a child that met the null printed: the phase it was in, the
// stand-in's refusal of that very call, then the bindings' fatal report.
class StopsAt {
  Phase phase_;
  size_t call_, size_;
  bool pad_;

  std::string phase_line() const { return std::string("phase: ") + phase_names[phase_] + "\n"; }
  std::string refusal() const {
    return "standin: mem_alloc2 call " + std::to_string(call_) + " (size=" + std::to_string(size_) +
           " pad=" + (pad_ ? "1" : "0") + ") answers null";
  }
  std::string report() const {
    return "ERROR: FATAL: Condition \"!block\" is true.: Out of memory: the engine allocator gave no block of " +
           std::to_string(size_) + " bytes" + (pad_ ? ", padded." : ".") + "\n   at: alloc_static (";
  }

 public:
  using is_gtest_matcher = void;
  StopsAt(Phase phase, size_t call, size_t size, bool pad) : phase_(phase), call_(call), size_(size), pad_(pad) {}

  bool MatchAndExplain(const std::string &err, testing::MatchResultListener *why) const {
    size_t refused = err.find(refusal());
    if (refused == std::string::npos) return *why << "no refusal of that call", false;
    size_t phase = err.rfind("phase: ", refused);
    if (phase == std::string::npos || err.compare(phase, phase_line().size(), phase_line()) != 0)
      return *why << "refused in another phase", false;
    size_t reported = err.find(report(), refused);
    if (reported == std::string::npos) return *why << "no fatal report after the refusal", false;
    if (err.find("ERROR: ", refused) != reported) return *why << "another report came first", false;
    if (err.find("phase: ", refused) != std::string::npos) return *why << "the library went on", false;
    return true;
  }
  void DescribeTo(std::ostream *os) const {
    *os << "in phase \"" << phase_names[phase_] << "\": \"" << refusal() << "\", then \"" << report() << "\"";
  }
  void DescribeNegationTo(std::ostream *os) const {
    *os << "not ";
    DescribeTo(os);
  }
};

// Each child starts the program afresh, as it must on Windows: the rows
// before its own run nothing in it, and under valgrind it runs natively.
TEST(AllocationFailures, EachIsAFatalReportAndAStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (size_t i = 0; i < allocation_count; i++) {
    const Allocation &a = allocations[i];
    SCOPED_TRACE(describe(a));
    EXPECT_DEATH(
        {
          standin::Options o;
          o.echo_reports = true;
          o.fail_allocation = i + 1;
          standin::Engine engine(o);
          live_through(engine, [](Phase p) { std::fprintf(stderr, "phase: %s\n", phase_names[p]); });
        },
        StopsAt(a.phase, i + 1, a.size, a.pad));
  }
}

// With the next call refused (one past the table), the library's life goes
// as with memory to spare: the table ends where the library's allocations do.
TEST(AllocationFailures, ARefusalPastTheLastAllocationIsNeverMet) {
  standin::Options o;
  o.fail_allocation = allocation_count + 1;
  standin::Engine engine(o);
  EXPECT_TRUE(live_through(engine, [](Phase) {}));
  EXPECT_TRUE(engine.errors().empty());
  for (const standin::Call &c : engine.calls()) EXPECT_EQ(c.detail.find("refused"), std::string::npos) << c.detail;
  expect_clean_unload(engine);
}

// The stand-in refuses the call it was told to, says so in its log, and
// takes no block for it; the calls around it are served.
TEST(StandInAllocator, RefusesTheNthCallAndLogsIt) {
  standin::Options o;
  o.fail_allocation = 2;
  standin::Engine engine(o);
  auto alloc = reinterpret_cast<gdx_fn_mem_alloc2>(standin::Engine::lookup("mem_alloc2"));
  auto free = reinterpret_cast<gdx_fn_mem_free2>(standin::Engine::lookup("mem_free2"));
  ASSERT_TRUE(alloc && free);
  void *first = alloc(8, 0);
  void *second = alloc(24, 1);
  void *third = alloc(8, 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(engine.blocks_taken_list(), (std::vector<std::pair<size_t, bool>>{{8, false}, {8, false}}));
  std::vector<std::string> details;
  for (const standin::Call &c : engine.calls())
    if (c.function == "mem_alloc2") details.push_back(c.detail);
  EXPECT_EQ(details, (std::vector<std::string>{"size=8 pad=0", "size=24 pad=1 refused", "size=8 pad=0"}));
  free(first, 0);
  free(third, 0);
  EXPECT_TRUE(engine.faults().empty());
  EXPECT_TRUE(engine.leftovers().empty());
}

// A padded block's header: the 8 bytes just before the block are the
// caller's, the 8 before those the engine's. A write into the caller's half
// is the caller's business; one into the engine's is a fault at the free.
TEST(StandInAllocator, AWriteIntoTheEnginesHalfOfAHeaderIsAFault) {
  standin::Engine engine;
  auto alloc = reinterpret_cast<gdx_fn_mem_alloc2>(standin::Engine::lookup("mem_alloc2"));
  auto free = reinterpret_cast<gdx_fn_mem_free2>(standin::Engine::lookup("mem_free2"));
  ASSERT_TRUE(alloc && free);

  for (size_t size : {size_t(0), size_t(40)}) {
    SCOPED_TRACE(size);
    auto *callers = static_cast<unsigned char *>(alloc(size, 1));
    ASSERT_NE(callers, nullptr);
    std::memset(callers - 8, 0xAB, 8);
    free(callers, 1);
    EXPECT_TRUE(engine.unread_faults().empty()) << "a write into the caller's half";

    auto *engines = static_cast<unsigned char *>(alloc(size, 1));
    ASSERT_NE(engines, nullptr);
    engines[-9] ^= 1;  // the last byte of the engine's half
    free(engines, 1);
    std::vector<standin::Fault> faults = engine.unread_faults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].what.find("the engine's half of its header was written over"), std::string::npos)
        << faults[0].what;
    EXPECT_NE(faults[0].what.find(" of " + std::to_string(size) + " bytes"), std::string::npos) << faults[0].what;
  }
  EXPECT_TRUE(engine.leftovers().empty());
}

}  // namespace
}  // namespace quendrix_test
