// Loading as the engine does, through a .gdextension file, and what the OS
// loader keeps mapped.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "fixture.hpp"

namespace quendrix_test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const std::string platform = "windows", other_platform = "linux";
#else
const std::string platform = "linux", other_platform = "windows";
#endif

std::string library_file_name() { return fs::path(library_path()).filename().string(); }

TEST(Packaging, TheShippedFileLoadsTheLibraryBesideIt) {
  quiet();
  standin::Engine engine;
  ASSERT_TRUE(engine.load_extension(gdextension_path())) << engine.load_error();
  fs::path expected = fs::path(gdextension_path()).parent_path() / "bin" / library_file_name();
  EXPECT_TRUE(fs::equivalent(engine.loaded_path(), expected)) << engine.loaded_path();
  engine.levels_up();
  EXPECT_NE(engine.extension_class("QuendrixSpike"), nullptr);
  engine.levels_down();
  expect_clean_unload(engine);
}

// A project folder of the test's own: a .gdextension file it writes, and a
// copy of the built library in bin/.
class ExtensionFile : public FreshEngine {
 protected:
  fs::path folder;

  void SetUp() override {
    quiet();
    static std::atomic<int> serial{0};
    folder = fs::temp_directory_path() /
             ("quendrix-gdextension-" + std::to_string(std::random_device{}()) + "-" + std::to_string(serial++));
    fs::create_directories(folder / "bin");
    fs::copy_file(library_path(), folder / "bin" / library_file_name());
  }
  void TearDown() override {
    FreshEngine::TearDown();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::string write(const std::string &text) {
    fs::path file = folder / "quendrix.gdextension";
    std::ofstream(file, std::ios::trunc) << text;
    return file.string();
  }
  std::string copied_library() const { return (folder / "bin" / library_file_name()).string(); }
  std::string line(const std::string &key, const std::string &where) const {
    return key + " = \"" + where + "\"\n";
  }
};

TEST_F(ExtensionFile, LibraryLinesAsWritten) {
  const std::string lib = library_file_name();
  struct Case {
    const char *what;
    std::string libraries;
  } cases[] = {
      {"res:// path", line(platform + ".debug.x86_64", "res://bin/" + lib)},
      {"path relative to the file", line(platform + ".debug.x86_64", "bin/" + lib)},
      {"the platform alone", line(platform, "res://bin/" + lib)},
      {"the most specific line wins, wherever it stands",
       line(platform, "res://bin/generic.missing") + line(platform + ".debug.x86_64", "res://bin/" + lib) +
           line(platform + ".x86_64", "res://bin/less.missing")},
      {"other platforms and release builds are passed over",
       line(other_platform + ".debug.x86_64", "res://bin/other.missing") +
           line(platform + ".release.x86_64", "res://bin/release.missing") + line(platform + ".debug", "res://bin/" + lib)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh_engine();
    std::string file = write("; comment\n[configuration]\n\nentry_symbol = \"quendrix_init\"\ncompatibility_minimum = \"4.7\"\n"
                             "\n[libraries]\n\n" + c.libraries);
    ASSERT_TRUE(engine->load_extension(file)) << engine->load_error();
    EXPECT_TRUE(fs::equivalent(engine->loaded_path(), copied_library())) << engine->loaded_path();
  }
}

// Each refusal is one line that names the fault, and nothing stays mapped: the
// entry is never called, and no engine function was asked for.
TEST_F(ExtensionFile, BadFilesLoadNothing) {
  const std::string lib = library_file_name();
  const std::string good_library = "[libraries]\n" + line(platform + ".debug.x86_64", "res://bin/" + lib);
  struct Case {
    const char *what;
    std::string text;  // empty: no file at all
    std::string error;
  } cases[] = {
      {"no file", "", "quendrix.gdextension: cannot be read"},
      {"no entry symbol", "[configuration]\ncompatibility_minimum = \"4.7\"\n" + good_library,
       "quendrix.gdextension: no entry_symbol in [configuration]"},
      {"an empty entry symbol", "[configuration]\nentry_symbol = \"\"\n" + good_library,
       "quendrix.gdextension: no entry_symbol in [configuration]"},
      {"the entry symbol in another section", "[libraries]\nentry_symbol = \"quendrix_init\"\n" + good_library,
       "quendrix.gdextension: no entry_symbol in [configuration]"},
      {"no library for this platform",
       "[configuration]\nentry_symbol = \"quendrix_init\"\n[libraries]\n" +
           line(other_platform + ".debug.x86_64", "res://bin/" + lib) +
           line(platform + ".release.x86_64", "res://bin/" + lib),
       "quendrix.gdextension: no library for " + platform + ".debug.x86_64 in [libraries]"},
      {"a library that is not there",
       "[configuration]\nentry_symbol = \"quendrix_init\"\n[libraries]\n" +
           line(platform + ".debug.x86_64", "res://bin/lib" + lib),
       "quendrix.gdextension: res://bin/lib" + lib + " is not there ("},
      {"an entry symbol the library lacks", "[configuration]\nentry_symbol = \"quendrix_start\"\n" + good_library,
       "no symbol quendrix_start in "},
      {"a newer engine asked for", "[configuration]\nentry_symbol = \"quendrix_init\"\ncompatibility_minimum = \"4.7.1\"\n" +
           good_library,
       "quendrix.gdextension: needs Godot 4.7.1 or newer, this is 4.7.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder / "quendrix.gdextension");
    std::string file = c.text.empty() ? (folder / "quendrix.gdextension").string() : write(c.text);
    fresh_engine();
    EXPECT_FALSE(engine->load_extension(file));
    EXPECT_FALSE(engine->loaded());
    const std::string &error = engine->load_error();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_FALSE(standin::library_mapped(copied_library()));
    EXPECT_TRUE(engine->lookups().empty());
    EXPECT_TRUE(engine->leftovers().empty()) << engine->leftovers().describe();
    EXPECT_TRUE(engine->faults().empty());
  }
}

// The unload check would pass on a loader that never lets go, unless it can
// also see a library that is still mapped: here a second hold keeps it, and
// the at-exit steps wait for the last one.
TEST(OsLoader, TheLastHoldUnloadsAndRunsTheAtExitSteps) {
  quiet();
  standin::Engine engine;
  ASSERT_TRUE(engine.load(library_path()));
  engine.levels_up();
  engine.levels_down();
  ASSERT_TRUE(standin::library_mapped(library_path()));
  void *hold = standin::hold_library(library_path());
  ASSERT_NE(hold, nullptr);
  size_t released = engine.string_names_released().size();
  EXPECT_FALSE(engine.unload()) << "the second hold keeps it mapped";
  EXPECT_EQ(engine.string_names_released().size(), released) << "no at-exit step ran yet";
  standin::let_go_of_library(hold);
  EXPECT_FALSE(standin::library_mapped(library_path()));
  EXPECT_GT(engine.string_names_released().size(), released);
  EXPECT_TRUE(engine.leftovers().empty()) << engine.leftovers().describe();
  expect_names_balanced(engine);
}

}  // namespace
}  // namespace quendrix_test
