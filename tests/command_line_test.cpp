// quendrix-run's command line, read as the program reads it: what each
// command line asks for, and the one line a bad one gets.
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

using namespace quendrix_run;

const std::string kDefault = "build/dev/project/quendrix.gdextension";
// The second argument is the name the user typed, and it wins over the program's own path, so
// messages start with "./run".
const Name kRun = program_name("/work/build/dev/quendrix-run", "./run");

// What a stream took, read back.
std::string contents(std::FILE *file) {
  std::string text;
  // The stream has just been written and stands at its end. Rewinding brings it back to the start,
  // and C also requires such a repositioning between writing and reading.
  std::rewind(file);
  // The variable is an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
  return text;
}

struct Outcome {
  bool accepted;
  Request request;
  std::string errors;
};

// The program name goes in front as argv[0], so tests list just the arguments the user would type.
// The vector is a copy, so the caller's list stays as it was.
Outcome read(std::vector<const char *> arguments, const Name &name = kRun) {
  arguments.insert(arguments.begin(), "quendrix-run");
  Outcome outcome{};
  std::FILE *errors = std::tmpfile();
  EXPECT_NE(errors, nullptr);
  // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
  // hence the separate return. The outcome then reads as not accepted.
  if (!errors) return outcome;
  outcome.accepted = read_command_line(int(arguments.size()), arguments.data(), name, kDefault, outcome.request, errors);
  // Read before closing, since a temporary file is gone once it is closed.
  outcome.errors = contents(errors);
  std::fclose(errors);
  return outcome;
}

std::string synopsis_of(const Name &name) {
  std::FILE *file = std::tmpfile();
  synopsis(name, file);
  std::string text = contents(file);
  std::fclose(file);
  return text;
}

TEST(CommandLine, ValuesAreDecimalIntegersInTheEngineIntRange) {
  const int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
  // A leading zero does not mean octal, so "010" is 10. A sign followed by digits is a value and
  // not an option, and both ends of the 64-bit range are accepted.
  Outcome o = read({"0", "-1", "5", "010", "+16", "9223372036854775807", "-9223372036854775808", "-0"});
  ASSERT_TRUE(o.accepted) << o.errors;
  EXPECT_EQ(o.request.values, (std::vector<int64_t>{0, -1, 5, 10, 16, max, min, 0}));
  // With neither path option given, the default extension is filled in and the library stays
  // empty.
  EXPECT_EQ(o.request.extension, kDefault);
  EXPECT_TRUE(o.request.library.empty());
  EXPECT_FALSE(o.request.help);
  EXPECT_EQ(o.errors, "");
}

TEST(CommandLine, NoValueMeansSeven) {
  Outcome o = read({});
  ASSERT_TRUE(o.accepted) << o.errors;
  EXPECT_EQ(o.request.values, std::vector<int64_t>{7});
}

// Each refusal, as the user reads it on standard error.
TEST(CommandLine, EachBadCommandLineIsRefusedByName) {
  // Mistakes about options are followed by the synopsis and a pointer to --help, while a bad value
  // gets its one line alone.
  const std::string synopsis = synopsis_of(kRun) + "./run --help says more.\n";
  const std::string range = "./run: out of the engine's int range (-9223372036854775808 to 9223372036854775807): ";
  struct Case {
    std::vector<const char *> arguments;
    std::string errors;
  } cases[] = {
      {{"0", "-1", "abc", "5"}, "./run: not an integer: abc\n"},
      {{"0x10"}, "./run: not an integer: 0x10\n"},
      {{"1e3"}, "./run: not an integer: 1e3\n"},
      {{" 5"}, "./run: not an integer:  5\n"},
      {{"5 "}, "./run: not an integer: 5 \n"},
      {{""}, "./run: not an integer: \n"},
      {{"-"}, "./run: not an integer: -\n"},
      {{"+"}, "./run: not an integer: +\n"},
      {{"--5"}, "./run: unknown option: --5\n" + synopsis},
      {{"9223372036854775808"}, range + "9223372036854775808\n"},
      {{"-9223372036854775809"}, range + "-9223372036854775809\n"},
      {{"99999999999999999999"}, range + "99999999999999999999\n"},
      {{"5", "--frob"}, "./run: unknown option: --frob\n" + synopsis},
      {{"-x"}, "./run: unknown option: -x\n" + synopsis},
      {{"--"}, "./run: unknown option: --\n" + synopsis},
      {{"--help=me"}, "./run: unknown option: --help=me\n" + synopsis},
      {{"--windows"}, "./run: unknown option: --windows\n" + synopsis},  // ./run takes it away first
      {{"--library"}, "./run: --library needs a PATH\n" + synopsis},
      {{"--gdextension="}, "./run: --gdextension needs a PATH\n" + synopsis},
  };
  for (const Case &c : cases) {
    std::string line;
    // The quotes make empty arguments and stray spaces visible when a case fails, as in ' 5'.
    for (const char *a : c.arguments) line += std::string(line.empty() ? "" : " ") + "'" + a + "'";
    SCOPED_TRACE(line);
    Outcome o = read(c.arguments);
    EXPECT_FALSE(o.accepted);
    // The whole text is compared, so a second message would fail. In the first case "abc" is named
    // and nothing is said about the values around it.
    EXPECT_EQ(o.errors, c.errors);
  }
}

TEST(CommandLine, OptionsStandAnywhereAmongTheValues) {
  // Asking for help does not end the reading: -7 comes after --help and is still taken as a value.
  // Naming a library leaves the extension empty instead of at its default.
  Outcome o = read({"5", "--library", "t.so", "6", "--help", "-7"});
  ASSERT_TRUE(o.accepted) << o.errors;
  EXPECT_EQ(o.request.values, (std::vector<int64_t>{5, 6, -7}));
  EXPECT_EQ(o.request.library, "t.so");
  EXPECT_TRUE(o.request.extension.empty());
  EXPECT_TRUE(o.request.help);

  // Both spellings of a path option appear, with "=" and with a separate argument. The argument
  // after --gdextension is taken as its path even though it begins with dashes.
  o = read({"--library=a.so", "--gdextension", "--weird-but-a-path", "1"});
  ASSERT_TRUE(o.accepted) << o.errors;
  EXPECT_EQ(o.request.extension, "--weird-but-a-path") << "the last of the two wins, and its PATH is its own";
  EXPECT_TRUE(o.request.library.empty());
  EXPECT_EQ(o.request.values, std::vector<int64_t>{1});

  o = read({"-h"});
  EXPECT_TRUE(o.accepted && o.request.help);
}

// Through ./run the program goes by the name ./run gives it and lists
// ./run's --windows; called directly, by the name it was called by.
TEST(CommandLine, TheProgramNamesItselfAsTheUserCalledIt) {
  EXPECT_EQ(synopsis_of(kRun), "usage: ./run [--windows] [--gdextension PATH | --library PATH] [VALUE ...]\n");
  const Name direct = program_name("build/dev/quendrix-run", nullptr);
  EXPECT_EQ(synopsis_of(direct), "usage: build/dev/quendrix-run [--gdextension PATH | --library PATH] [VALUE ...]\n");
  EXPECT_EQ(read({"abc"}, direct).errors, "build/dev/quendrix-run: not an integer: abc\n");
  // An empty given name counts the same as none, so the path the program was called by is used.
  EXPECT_EQ(program_name("build/dev/quendrix-run", "").text, "build/dev/quendrix-run");

  std::FILE *file = std::tmpfile();
  usage(kRun, kDefault, file);
  std::string text = contents(file);
  std::fclose(file);
  // An option must start its own line, indented by two spaces and followed by a space, so a
  // mention inside a sentence does not count.
  for (const char *option : {"VALUE", "--gdextension PATH", "--library PATH", "--windows", "--help"})
    EXPECT_NE(text.find("\n  " + std::string(option) + " "), std::string::npos) << option << " in\n" << text;
  EXPECT_NE(text.find("(default: " + kDefault + ")"), std::string::npos) << text;
}

// A report that could not be written is a failure, even of a run that went
// well; one that was written keeps its status.
TEST(CommandLine, AFailedWriteToStandardOutputFails) {
  std::FILE *errors = std::tmpfile();
  std::FILE *good = std::tmpfile();
  std::fputs("ok\n", good);
  EXPECT_EQ(written(kRun, 0, good, errors), 0);
  EXPECT_EQ(written(kRun, 1, good, errors), 1);
  // Nothing has been reported so far. This read also leaves the stream at its end, so later
  // messages follow on.
  EXPECT_EQ(contents(errors), "");
  std::fclose(good);

  // A stream open for reading only refuses every write, on every system.
  std::string path = testing::TempDir() + "quendrix-command-line-write-test";
  // Opening for reading needs an existing file, so an empty one is made first.
  std::FILE *create = std::fopen(path.c_str(), "w");
  ASSERT_NE(create, nullptr);
  std::fclose(create);
  std::FILE *refusing = std::fopen(path.c_str(), "r");
  ASSERT_NE(refusing, nullptr);
  std::fputs("the report\n", refusing);
  // A failed write turns success, 0, into 1, but a status that already means failure, here 2, is
  // kept.
  EXPECT_EQ(written(kRun, 0, refusing, errors), 1);
  EXPECT_EQ(written(kRun, 2, refusing, errors), 2);
  std::fclose(refusing);
  // The stream is closed first because Windows does not remove a file that is still open.
  std::remove(path.c_str());
  std::string said = contents(errors);
  std::fclose(errors);
  // Searching backwards from position 0 can match at the very start only, so this is a prefix
  // test.
  EXPECT_EQ(said.rfind("./run: cannot write to standard output", 0), 0u) << said;
  // Two line ends for the two refused writes: one line each, and none from the calls that went
  // well.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
}

}  // namespace
