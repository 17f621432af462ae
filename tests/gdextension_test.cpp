// Loading as the engine does, through a .gdextension file, and what the OS
// loader keeps mapped.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <regex>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "fixture.hpp"

namespace quendrix_test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The parts of keys and messages that differ by platform. `platform` starts the [libraries] keys
// meant to match, and `other_platform` starts keys that must be skipped. The two texts go into the
// expected errors for a short header and for a text file.
const std::string platform = "windows", other_platform = "linux";
const std::string first_header = "MS-DOS header", text_refusal = "not a Windows library: no MZ signature";
#else
const std::string platform = "linux", other_platform = "windows";
const std::string first_header = "ELF header", text_refusal = "invalid ELF header";  // the second is the OS loader's
#endif

// The name without its folder, so that a test can join it to whichever bin/ it means: the shipped
// layout's or its own copy's.
std::string library_file_name() { return fs::path(library_path()).filename().string(); }

// Uses the file and the bin/ copy of the built project layout as they stand, where the
// ExtensionFile tests below write their own.
TEST(Packaging, TheShippedFileLoadsTheLibraryBesideIt) {
  standin::Engine engine;
  ASSERT_TRUE(engine.load_extension(gdextension_path())) << engine.load_error();
  fs::path expected = fs::path(gdextension_path()).parent_path() / "bin" / library_file_name();
  // Compares the files themselves and not their paths as text, since one file can be spelled in
  // several ways.
  EXPECT_TRUE(fs::equivalent(engine.loaded_path(), expected)) << engine.loaded_path();
  // The class is registered while the levels come up, so the lookup has to stand between levels_up
  // and levels_down, and the unload check after both.
  engine.levels_up();
  EXPECT_NE(engine.extension_class("QuendrixSpike"), nullptr);
  engine.levels_down();
  expect_clean_unload(engine);
}

// A project folder of the test's own: a .gdextension file it writes, and a
// copy of the built library in bin/.
class ExtensionFile : public FreshEngine {
 protected:
  // Made by SetUp for one test and removed by its TearDown; whatever a test writes goes below it.
  fs::path folder;

  void SetUp() override {
    // The counter tells apart the tests of one process, and the random number tells apart
    // processes that run at the same time. Two tests therefore don't share a folder or overwrite
    // each other's files.
    static std::atomic<int> serial{0};
    folder = fs::temp_directory_path() /
             ("quendrix-gdextension-" + std::to_string(std::random_device{}()) + "-" + std::to_string(serial++));
    fs::create_directories(folder / "bin");
    // A copy has a path of its own, so a check whether copied_library() is mapped is not answered
    // by the built library at library_path().
    fs::copy_file(library_path(), folder / "bin" / library_file_name());
  }
  void TearDown() override {
    // The engine goes first: it may still have the copy in `folder` mapped, and Windows does not
    // delete a mapped library. With an error_code, a removal that fails does not throw and the
    // test's result stands.
    FreshEngine::TearDown();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::string write(const std::string &text) {
    // One fixed name, so each call replaces the file of the case before.
    fs::path file = folder / "quendrix.gdextension";
    // The stream is a temporary that closes at the end of this statement, so the whole text is
    // written out before the path is handed back.
    std::ofstream(file, std::ios::trunc) << text;
    return file.string();
  }
  std::string copied_library() const { return (folder / "bin" / library_file_name()).string(); }
  // One `key = "where"` line with its line end. `where` goes in unescaped, so a quote or backslash
  // in it would change what the parser reads.
  std::string line(const std::string &key, const std::string &where) const {
    return key + " = \"" + where + "\"\n";
  }
};

// The .missing names belong to files that don't exist, so picking a wrong line fails the load
// instead of passing unnoticed. In the fourth case, on Linux, linux.debug.x86_64 stands between
// linux and linux.x86_64 and must still win, with three matching tags against one and two.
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
    // Ends the previous case's engine first, with its clean-unload check, so each case's library
    // is loaded anew and not found already mapped.
    fresh_engine();
    std::string file = write("; comment\n[configuration]\n\nentry_symbol = \"quendrix_init\"\ncompatibility_minimum = \"4.7\"\n"
                             "\n[libraries]\n\n" + c.libraries);
    ASSERT_TRUE(engine->load_extension(file)) << engine->load_error();
    EXPECT_TRUE(fs::equivalent(engine->loaded_path(), copied_library())) << engine->loaded_path();
  }
}

// Files the stand-in writes byte by byte: the start of a library in this
// platform's format, as much of it as a case needs.
std::string little_endian(uint64_t value, size_t bytes) {
  std::string out;
  // Lowest byte first: little_endian(176, 4) gives b0 00 00 00. A value too large for `bytes`
  // loses its high bytes without a word, and `bytes` must not exceed 8, the width of the shifted
  // value.
  for (size_t k = 0; k < bytes; ++k) out += char((value >> (8 * k)) & 0xff);
  return out;
}

// One entry of the table that image() writes. It is a claim alone: image() adds no content for it,
// so an entry can point past the end of the file, which is how the cut-short cases are made.
struct Part {
  uint32_t type;  // ELF: the segment's type; PE: unused
  std::string name;  // PE: the section's name
  // Their sum is the end the error messages name: 4096 + 512 gives "ends at byte 4608".
  uint64_t offset, bytes;
};

#ifdef _WIN32
// An MS-DOS header that points at byte 64, a COFF header with no optional
// header, then the section table.
std::string image(const std::vector<Part> &parts) {
  // 2 + 58 + 4 bytes make the 64 of this header, so the PE signature appended next lies at the
  // byte the last field names.
  std::string out = "MZ" + std::string(58, '\0') + little_endian(64, 4);
  // The length 4 keeps the two zero bytes, which a plain C string would drop. Signature and COFF
  // header take 24 bytes, so the section table starts at byte 88.
  out += std::string("PE\0\0", 4) + little_endian(0x8664, 2) + little_endian(parts.size(), 2) +
         std::string(12, '\0') + little_endian(0, 2) + little_endian(0x2022, 2);
  for (const Part &p : parts) {
    std::string name = p.name;
    // The name field is exactly 8 bytes: a shorter name is filled with zeros, a longer one cut.
    name.resize(8, '\0');
    // Each entry is 40 bytes, so a table of two ends at 88 + 80 = 168, the number the case with
    // the short section table expects.
    out += name + little_endian(p.bytes, 4) + little_endian(0x1000, 4) + little_endian(p.bytes, 4) +
           little_endian(p.offset, 4) + std::string(16, '\0');
  }
  return out;
}
#else
// A 64-bit ELF header whose program headers follow it, then those.
std::string image(const std::vector<Part> &parts) {
  // The literal is split after \x7f because the E of ELF is a hex digit and would be read as part
  // of the escape. The 7 bytes and 9 zeros fill the 16 identification bytes.
  std::string out = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(9, '\0');
  // These fields add 48 bytes to the 16 before them, which makes the header 64 bytes long. The
  // program headers start right there, as the header's own offset field says.
  out += little_endian(3, 2) + little_endian(62, 2) + little_endian(1, 4) + little_endian(0, 8) +
         little_endian(64, 8) + little_endian(0, 8) + little_endian(0, 4) + little_endian(64, 2) +
         little_endian(56, 2) + little_endian(parts.size(), 2) + little_endian(64, 2) + little_endian(0, 2) +
         little_endian(0, 2);
  // Each program header is 56 bytes, so two of them end at 64 + 112 = 176. The case with the short
  // program header table cuts the image at 100 and expects that number.
  for (const Part &p : parts)
    out += little_endian(p.type, 4) + little_endian(4, 4) + little_endian(p.offset, 8) + little_endian(p.offset, 8) +
           little_endian(p.offset, 8) + little_endian(p.bytes, 8) + little_endian(p.bytes, 8) + little_endian(0x1000, 8);
  return out;
}
#endif

// `text` as a regular expression that matches it alone.
std::string literal(const std::string &text) {
  std::string out;
  for (char c : text) {
    // Paths hold characters with a meaning in a regular expression, such as the dot or the Windows
    // backslash. With a backslash before each, "a.b" becomes "a\.b" and no longer matches "axb".
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

std::string padded(std::string bytes, size_t size) {
  // Zeros after the headers make the tables whole while a part they name may still lie beyond
  // `size`, so the check under test is the one on the parts. A smaller `size` would cut the bytes
  // instead.
  bytes.resize(size, '\0');
  return bytes;
}

// Every bad file is refused with one line that names it and says what is
// wrong, and nothing stays mapped: the OS loader never saw the file, or
// refused it; the entry is never called, and no engine function was asked
// for. Through a .gdextension file or a library path alike.
TEST_F(ExtensionFile, EachBadFileIsRefusedInOneLineThatNamesIt) {
  const std::string lib = library_file_name();
  // The sound halves of a file. A case joins one of them to a faulty other half, so that a single
  // thing is wrong and the error can be told exactly.
  const std::string good_configuration = "[configuration]\nentry_symbol = \"quendrix_init\"\n";
  const std::string good_library = "[libraries]\n" + line(platform + ".debug.x86_64", "res://bin/" + lib);
  // The path write() will return, spelled out here because the expected messages are put together
  // before any case has written its file.
  const std::string file = (folder / "quendrix.gdextension").string();
  const std::string named = folder.string() + "/bin/";  // as the stand-in spells what the file names there
  auto at = [this](const char *name) { return (folder / name).string(); };
  // Binary mode keeps Windows from turning \n into two bytes, which would shift the byte counts
  // that the messages name.
  auto bytes = [this](const char *name, const std::string &content) {
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << content;
    return (folder / name).string();
  };
  // Gives back a function that writes later, with its own copy of the text. The cases share one
  // file name, so writing while the table is built would leave just the last text for all of them.
  auto gdextension = [this](const std::string &text) { return std::function<std::string()>([this, text] { return write(text); }); };
  auto directory = [this](const char *name) {
    fs::create_directories(folder / name);
    return (folder / name).string();
  };
  std::ifstream whole(library_path(), std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as the declaration
  // of a function.
  const std::string library((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  // The cut at 10000 bytes must really shorten the library, or that case would load a whole one.
  ASSERT_GT(library.size(), 10000u);

  const std::string text_file = "A text file, not a library: the loader finds no header of its own in it.\n";
  // Selects the call the loop makes: load_extension for a .gdextension file, load for a library's
  // own path.
  enum How { extension_file, library_file };
  struct Case {
    const char *what;
    How how;
    std::function<std::string()> make;  // lays out the case and returns the path to load
    std::string error;                  // the one line expected, whole
    bool pattern = false;               // for text that is not the stand-in's: `error` is a regular expression
  };
  // The lambdas refer to the locals above and run in the loop below, while those still exist. In
  // the size case the text before the padding is sound and the 65536 semicolons alone reach the
  // limit, so any text before them puts the file over it.
  std::vector<Case> cases = {
      // The .gdextension file itself
      {"no file", extension_file, [&] { return file; }, file + ": no such file"},
      {"a directory", extension_file, [&] { return directory("folder.gdextension"); },
       at("folder.gdextension") + ": a directory, not a regular file"},
      {"a file over the size limit", extension_file,
       [&] { return bytes("quendrix.gdextension", good_configuration + good_library + std::string(65536, ';')); },
       file + ": too large: " + std::to_string(good_configuration.size() + good_library.size() + 65536) +
           " bytes, the limit is 65536"},
      {"no entry symbol", extension_file,
       gdextension("[configuration]\ncompatibility_minimum = \"4.7\"\n" + good_library),
       file + ": no entry_symbol in [configuration]"},
      {"an empty entry symbol", extension_file,
       gdextension("[configuration]\nentry_symbol = \"\"\n" + good_library),
       file + ": no entry_symbol in [configuration]"},
      {"the entry symbol in another section", extension_file,
       gdextension("[libraries]\nentry_symbol = \"quendrix_init\"\n" + good_library),
       file + ": no entry_symbol in [configuration]"},
      {"a string without its closing quote", extension_file,
       gdextension("[configuration]\nentry_symbol = \"quendrix_init\n" + good_library),
       file + ": line 2: entry_symbol: a string without its closing quote"},
      {"text after a value", extension_file,
       gdextension("[configuration]\nentry_symbol = \"quendrix_init\" quendrix_start\n" + good_library),
       file + ": line 2: entry_symbol: text after the value: quendrix_start"},
      {"a section header without its ]", extension_file,
       gdextension("\n[configuration\nentry_symbol = \"quendrix_init\"\n" + good_library),
       file + ": line 2: a section header without its ]: [configuration"},
      {"text after a section header", extension_file,
       gdextension("[configuration] entry_symbol = \"quendrix_init\"\n" + good_library),
       file + ": line 1: text after the section header: entry_symbol = \"quendrix_init\""},
      {"a newer engine asked for", extension_file,
       gdextension(good_configuration + "compatibility_minimum = \"4.7.1\"\n" + good_library),
       file + ": needs Godot 4.7.1 or newer, this is 4.7.0"},
      {"no library for this platform", extension_file,
       [&] {
         // Both lines name the library that does exist, so the refusal can come from the keys
         // alone: one is for another platform, the other for a release build.
         return write(good_configuration + "[libraries]\n" + line(other_platform + ".debug.x86_64", "res://bin/" + lib) +
                      line(platform + ".release.x86_64", "res://bin/" + lib));
       },
       file + ": no library for " + platform + ".debug.x86_64 in [libraries]"},
      {"a library that is not there", extension_file,
       gdextension(good_configuration + "[libraries]\n" + line(platform + ".debug.x86_64", "res://bin/lib" + lib)),
       file + ": res://bin/lib" + lib + " is not there (" + named + "lib" + lib + ")"},
      {"an entry symbol the library lacks", extension_file,
       gdextension("[configuration]\nentry_symbol = \"quendrix_start\"\n" + good_library),
       named + lib + ": no symbol quendrix_start"},
      {"a library that is a directory", extension_file,
       [&] {
         directory("bin/folder");
         return write(good_configuration + "[libraries]\n" + line(platform + ".debug.x86_64", "res://bin/folder"));
       },
       named + "folder: a directory, not a regular file"},

      // The library, by path
      {"no library file", library_file, [&] { return at("none"); }, at("none") + ": no such file"},
      {"a directory for a library", library_file, [&] { return directory("folder"); },
       at("folder") + ": a directory, not a regular file"},
      {"the library cut short at 10000 bytes", library_file,
       [&] { return bytes("cut", library.substr(0, 10000)); },
#ifdef _WIN32
       literal(at("cut")) + R"(: truncated: section [0-9]+ of [0-9]+ \(\.[a-z]+\) ends at byte [0-9]+, the file has 10000 bytes)",
#else
       literal(at("cut")) + R"(: truncated: segment [0-9]+ of [0-9]+ \([A-Z_]+\) ends at byte [0-9]+, the file has 10000 bytes)",
#endif
       true},
      {"a header cut short", library_file, [&] { return bytes("header", library.substr(0, 40)); },
       at("header") + ": truncated: the " + first_header + " ends at byte 64, the file has 40 bytes"},
      {"a text file", library_file, [&] { return bytes("text", text_file); }, at("text") + ": " + text_refusal},
#ifdef _WIN32
      {"a section table cut short", library_file,
       [&] { return bytes("table", image({{0, ".text", 512, 512}, {0, ".data", 1024, 512}}).substr(0, 100)); },
       at("table") + ": truncated: the section table ends at byte 168, the file has 100 bytes"},
      {"a section cut short", library_file,
       [&] { return bytes("section", padded(image({{0, ".text", 512, 512}, {0, ".data", 4096, 512}}), 1024)); },
       at("section") + ": truncated: section 2 of 2 (.data) ends at byte 4608, the file has 1024 bytes"},
      {"no PE signature", library_file,
       [&] { return bytes("stub", padded(std::string("MZ") + std::string(58, '\0') + little_endian(64, 4), 200)); },
       at("stub") + ": not a Windows library: no PE signature at byte 64"},
      {"headers the Windows loader refuses", library_file,
       [&] { return bytes("refused", padded(image({{0, ".text", 512, 512}}), 1024)); },
       literal(at("refused")) + ": LoadLibraryW failed with error [0-9]+: [^\r\n]+", true},
#else
      {"program headers cut short", library_file,
       [&] { return bytes("table", image({{1, "", 0, 176}, {2, "", 4096, 512}}).substr(0, 100)); },
       at("table") + ": truncated: the program header table ends at byte 176, the file has 100 bytes"},
      {"a segment cut short", library_file,
       [&] { return bytes("segment", padded(image({{1, "", 0, 176}, {2, "", 4096, 512}, {0x6474e551, "", 0, 0}}), 1000)); },
       at("segment") + ": truncated: segment 2 of 3 (DYNAMIC) ends at byte 4608, the file has 1000 bytes"},
      {"a segment of a type without a name", library_file,
       [&] { return bytes("odd", padded(image({{0x70000001, "", 512, 4096}}), 1000)); },
       at("odd") + ": truncated: segment 1 of 1 (type 0x70000001) ends at byte 4608, the file has 1000 bytes"},
      {"headers the loader refuses", library_file,
       [&] { return bytes("refused", padded(image({{1, "", 0, 176}}), 1000)); }, literal(at("refused")) + ": [^\n]+", true},
      // What would block or never end if read
      {"a FIFO", extension_file,
       [&] {
         // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must
         // return a path. Nothing writes to the FIFO, so simply opening it to read would hang the
         // test.
         EXPECT_EQ(mkfifo(at("fifo.gdextension").c_str(), 0600), 0);
         return at("fifo.gdextension");
       },
       at("fifo.gdextension") + ": a FIFO, not a regular file"},
      {"a device that never ends", extension_file, [] { return std::string("/dev/zero"); },
       "/dev/zero: a character device, not a regular file"},
      {"a FIFO for a library", library_file,
       [&] {
         EXPECT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
         return at("fifo");
       },
       at("fifo") + ": a FIFO, not a regular file"},
#endif
  };
  for (const char *version : {"banana", "4", "4.7.0.1", "4.-7", "4..7", ""})
    cases.push_back({"a minimum that is no version", extension_file,
                     gdextension(good_configuration + "compatibility_minimum = \"" + version + "\"\n" + good_library),
                     file + ": compatibility_minimum is no version (major.minor or major.minor.patch): \"" + version + "\""});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the previous case's file before make() lays out this one; otherwise the "no
    // file" case could find a leftover. Removing a file that isn't there is no error.
    fs::remove(folder / "quendrix.gdextension");
    std::string path = c.make();
    fresh_engine();
    EXPECT_FALSE(c.how == extension_file ? engine->load_extension(path) : engine->load(path));
    EXPECT_FALSE(engine->loaded());
    const std::string &error = engine->load_error();
    // regex_match has to cover the whole error, so a pattern is as strict about extra text before
    // or after as the comparison for the other cases.
    if (c.pattern) EXPECT_TRUE(std::regex_match(error, std::regex(c.error))) << error << "\nexpected: " << c.error;
    else EXPECT_EQ(error, c.error);
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Matters most for the entry symbol the library lacks: there the library itself is sound, and
    // the refusal must still leave it unmapped.
    EXPECT_FALSE(standin::library_mapped(copied_library()));
    // The entry would look up the engine's functions, so an empty list also shows that it did not
    // run.
    EXPECT_TRUE(engine->lookups().empty());
    EXPECT_TRUE(engine->leftovers().empty()) << engine->leftovers().describe();
    EXPECT_TRUE(engine->faults().empty());
  }
}

// What Godot's own files may hold besides: a byte-order mark, comments after
// a value or a section header, Windows line ends, sections the stand-in does
// not read, values over several lines there.
TEST_F(ExtensionFile, WhatGodotAcceptsLoads) {
  const std::string lib = library_file_name();
  const std::string entry = line(platform + ".debug.x86_64", "res://bin/" + lib);
  // All but the fourth must load. The fourth escapes quotes inside the entry symbol and is
  // recognised in the loop by that text. The last leaves a string open in [icons], an error in
  // [configuration] but not in a section that goes unread.
  const std::string cases[] = {
      "\xEF\xBB\xBF[configuration]\nentry_symbol = \"quendrix_init\"\n[libraries]\n" + entry,
      "[configuration] ; what the engine calls\nentry_symbol = \"quendrix_init\" ; the entry\n"
      "compatibility_minimum = \"4.7\";no space\nreloadable = true ; bare\n[libraries]\n" + platform +
          ".debug.x86_64 = \"res://bin/" + lib + "\"  ; this one\n",
      "[configuration]\r\nentry_symbol = \"quendrix_init\"\r\ncompatibility_minimum = \"4.7.0\"\r\n[libraries]\r\n" +
          platform + ".debug.x86_64 = \"res://bin/" + lib + "\"\r\n",
      "[configuration]\nentry_symbol = \"quendrix_\\\"init\\\"\"\n[libraries]\n" + entry,
      "[configuration]\nentry_symbol = \"quendrix_init\"\n[dependencies]\n" + platform +
          ".debug = {\n  \"res://bin/other.so\" : \"\"\n}\n[icons]\nQuendrixSpike = \"res://icon.svg\n[libraries]\n" + entry,
  };
  for (const std::string &text : cases) {
    SCOPED_TRACE(text);
    fresh_engine();
    std::string file = write(text);
    // No such symbol exists in the library, so the load fails, and the error shows the name as
    // parsed: quendrix_"init" without its backslashes. That proves the escapes were resolved and
    // the string did not end at the first inner quote.
    if (text.find("\\\"init") != std::string::npos) {
      EXPECT_FALSE(engine->load_extension(file));
      EXPECT_EQ(engine->load_error(), folder.string() + "/bin/" + lib + ": no symbol quendrix_\"init\"")
          << "the escapes are read";
      // Nothing was loaded, so the checks below don't apply, and the next fresh_engine drops this
      // engine without an unload.
      continue;
    }
    ASSERT_TRUE(engine->load_extension(file)) << engine->load_error();
    EXPECT_TRUE(fs::equivalent(engine->loaded_path(), copied_library())) << engine->loaded_path();
  }
}

// A library path is a file's, as the user wrote it: a bare name is a file in
// the current folder, never a name for the OS loader's search path.
TEST_F(ExtensionFile, ABareNameIsAFileInTheCurrentFolder) {
  // The current folder belongs to the whole process. It is put back before the first ASSERT, which
  // may leave the test early, so the load's result waits in `loaded`.
  const fs::path before = fs::current_path();
  fs::current_path(folder / "bin");
  fresh_engine();
  bool loaded = engine->load(library_file_name());
  fs::current_path(before);
  ASSERT_TRUE(loaded) << engine->load_error();
  // The path is reported as it was given, not made absolute.
  EXPECT_EQ(engine->loaded_path(), library_file_name());
  // The full path is needed here, since the current folder is no longer the one the bare name was
  // meant for.
  EXPECT_TRUE(standin::library_mapped((folder / "bin" / library_file_name()).string()));
  // Unloaded by hand so that the mapping can be checked afterwards; TearDown then finds nothing
  // loaded and skips its own unload.
  EXPECT_TRUE(engine->unload());
  EXPECT_FALSE(standin::library_mapped((folder / "bin" / library_file_name()).string()));
}

// The unload check would pass on a loader that never lets go, unless it can
// also see a library that is still mapped: here a second hold keeps it, and
// the at-exit steps wait for the last one.
TEST(OsLoader, TheLastHoldUnloadsAndRunsTheAtExitSteps) {
  standin::Engine engine;
  ASSERT_TRUE(engine.load(library_path()));
  engine.levels_up();
  engine.levels_down();
  // The counterpart of the check at the end: library_mapped has to say yes here for its later no
  // to mean anything.
  ASSERT_TRUE(standin::library_mapped(library_path()));
  void *hold = standin::hold_library(library_path());
  ASSERT_NE(hold, nullptr);
  // Counted after the levels went down, so whatever is added later comes from the at-exit steps
  // and not from unregistering the class.
  size_t released = engine.string_names_released().size();
  EXPECT_FALSE(engine.unload()) << "the second hold keeps it mapped";
  EXPECT_EQ(engine.string_names_released().size(), released) << "no at-exit step ran yet";
  // This last release runs the library's at-exit steps, which still call the engine to release
  // string names. The engine must therefore outlive the hold, and its lists can be read
  // afterwards.
  standin::let_go_of_library(hold);
  EXPECT_FALSE(standin::library_mapped(library_path()));
  EXPECT_GT(engine.string_names_released().size(), released);
  EXPECT_TRUE(engine.leftovers().empty()) << engine.leftovers().describe();
  expect_names_balanced(engine);
}

}  // namespace
}  // namespace quendrix_test
