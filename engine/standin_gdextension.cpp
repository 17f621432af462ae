// Reading a .gdextension file as the engine does, to learn which library to
// map and which of its symbols to call. res:// is the folder that holds the
// file: the layout is meant to be dropped into a project's root as it is.
#include "standin_impl.hpp"

#include <algorithm>
#include <filesystem>

namespace standin {

namespace {

struct ExtensionFile {
  std::map<std::string, std::string> configuration;
  std::vector<std::pair<std::string, std::string>> libraries;  // in file order: the first best match wins
};

// Strips \r too, so files with CRLF line ends read the same. Text of nothing but blanks gives "".
std::string trim(const std::string &text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and empty text gives one empty part, so the
// result has at least one element.
std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

// A .gdextension file is a few hundred bytes; a larger one is no such file.
constexpr uint64_t kLargestFile = 64 * 1024;

// What follows "key =": a quoted string (with \" and \\ escapes) or bare
// text, then at most a ; comment. Empty when it could be read, else what is
// wrong with it.
std::string read_value(const std::string &text, std::string &value) {
  size_t rest = 0;
  if (!text.empty() && text[0] == '"') {
    value.clear();
    size_t at = 1;
    for (; at < text.size() && text[at] != '"'; ++at) {
      if (text[at] == '\\' && at + 1 < text.size()) ++at;
      value += text[at];
    }
    if (at == text.size()) return "a string without its closing quote";
    rest = at + 1;
  } else {
    rest = std::min(text.find(';'), text.size());
    value = trim(text.substr(0, rest));
  }
  std::string after = trim(text.substr(rest));
  if (!after.empty() && after[0] != ';') return "text after the value: " + after;
  return {};
}

// The sections the stand-in reads, [configuration] and [libraries]; lines it
// does not understand, such as the continuation of a value over several lines
// in another section, are passed over as before. Empty when it could be read,
// else one line that says where and why.
std::string parse(const std::string &path, const std::string &text, ExtensionFile &out) {
  std::string section;
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 byte-order mark
  for (size_t number = 1, end; start <= text.size(); start = end + 1, ++number) {
    end = std::min(text.find('\n', start), text.size());
    std::string line = trim(text.substr(start, end - start));
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string::npos)
        return format("%s: line %llu: a section header without its ]: %s", path.c_str(),
                      (unsigned long long)number, line.c_str());
      std::string after = trim(line.substr(close + 1));
      if (!after.empty() && after[0] != ';')
        return format("%s: line %llu: text after the section header: %s", path.c_str(), (unsigned long long)number,
                      after.c_str());
      section = trim(line.substr(1, close - 1));
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string::npos || (section != "configuration" && section != "libraries")) continue;
    std::string key = trim(line.substr(0, equals)), value;
    std::string problem = read_value(trim(line.substr(equals + 1)), value);
    if (!problem.empty())
      return format("%s: line %llu: %s: %s", path.c_str(), (unsigned long long)number, key.c_str(), problem.c_str());
    if (section == "configuration") out.configuration[key] = value;
    else out.libraries.emplace_back(key, value);
  }
  return {};
}

std::vector<std::string> features() { return {os_platform(), "debug", "x86_64"}; }

std::string feature_text() {
  std::string text;
  for (const std::string &tag : features()) append(text, ".", tag);
  return text;
}

// The entry whose tags are all features of this engine, the most specific
// one first.
const std::string *library_for_this_platform(const ExtensionFile &file) {
  std::vector<std::string> have = features();
  const std::string *best = nullptr;
  size_t best_tags = 0;
  for (const auto &[key, value] : file.libraries) {
    std::vector<std::string> tags = split(key, '.');
    bool all = true;
    for (const std::string &tag : tags) all = all && std::find(have.begin(), have.end(), tag) != have.end();
    // If the platform tag is linux, "linux.debug" and "linux.debug.x86_64" both match and 3 tags
    // beat 2. The strict comparison keeps the earlier entry on a tie. The pointer aims into file,
    // which must outlive it.
    if (all && tags.size() > best_tags) best = &value, best_tags = tags.size();
  }
  return best;
}

// Takes the Unix and Windows forms on whichever platform it runs: a leading slash or backslash, or
// a drive such as "C:".
bool is_absolute(const std::string &path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

std::string resolve(const std::string &extension_path, const std::string &where) {
  size_t cut = extension_path.find_last_of("/\\");
  std::string folder = cut == std::string::npos ? "." : extension_path.substr(0, cut);
  if (where.rfind("res://", 0) == 0) return folder + "/" + where.substr(6);
  return is_absolute(where) ? where : folder + "/" + where;
}

// "major.minor" or "major.minor.patch", each a decimal number; false for
// anything else.
bool read_version(const std::string &text, uint32_t (&version)[3]) {
  std::vector<std::string> parts = split(text, '.');
  if (parts.size() < 2 || parts.size() > 3) return false;
  version[0] = version[1] = version[2] = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (parts[k].empty() || parts[k].size() > 9 || parts[k].find_first_not_of("0123456789") != std::string::npos)
      return false;
    version[k] = uint32_t(std::stoul(parts[k]));
  }
  return true;
}

// Whether this engine is at least `want`.
bool new_enough(const Options &o, const uint32_t (&want)[3]) {
  const uint32_t have[3] = {o.major, o.minor, o.patch};
  return !std::lexicographical_compare(have, have + 3, want, want + 3);
}

}  // namespace

static bool refuse(Engine::Impl *e, const std::string &error) {
  std::lock_guard<std::mutex> lock(e->mu);
  e->load_error = error;
  return false;
}

bool Engine::load_extension(const std::string &extension_path) {
  ExtensionFile file;
  std::string text;
  std::string problem = read_small_file(extension_path, kLargestFile, text);
  if (problem.empty()) problem = parse(extension_path, text, file);
  if (!problem.empty()) return refuse(impl_, problem);
  auto entry = file.configuration.find("entry_symbol");
  if (entry == file.configuration.end() || entry->second.empty())
    return refuse(impl_, extension_path + ": no entry_symbol in [configuration]");
  auto minimum = file.configuration.find("compatibility_minimum");
  if (minimum != file.configuration.end()) {
    uint32_t want[3];
    if (!read_version(minimum->second, want))
      return refuse(impl_, extension_path + ": compatibility_minimum is no version (major.minor or major.minor.patch): \"" +
                               minimum->second + "\"");
    if (!new_enough(impl_->options, want))
      return refuse(impl_, format("%s: needs Godot %s or newer, this is %u.%u.%u", extension_path.c_str(),
                                  minimum->second.c_str(), impl_->options.major, impl_->options.minor,
                                  impl_->options.patch));
  }
  const std::string *library = library_for_this_platform(file);
  if (!library) return refuse(impl_, extension_path + ": no library for " + feature_text() + " in [libraries]");
  std::string path = resolve(extension_path, *library);
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::u8path(path), error))
    return refuse(impl_, extension_path + ": " + *library + " is not there (" + path + ")");
  return load(path, entry->second);
}

}  // namespace standin
