// Reading a .gdextension file as the engine does, to learn which library to
// map and which of its symbols to call. res:// is the folder that holds the
// file: the layout is meant to be dropped into a project's root as it is.
#include "standin_impl.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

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

// One pair of quotes comes off and escapes inside are left alone. The size test keeps a lone quote
// from counting as both ends.
std::string unquote(const std::string &value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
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

// Entries in other sections and lines without '=' are skipped in silence. A repeated configuration
// key keeps its last value, while repeated library keys are kept side by side.
bool read_file(const std::string &path, ExtensionFile &out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string section, line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = trim(line.substr(1, line.size() - 2));
      continue;
    }
    // Splits at the first '=', so the value may contain more of them.
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = trim(line.substr(0, equals)), value = unquote(trim(line.substr(equals + 1)));
    if (section == "configuration") out.configuration[key] = value;
    else if (section == "libraries") out.libraries.emplace_back(key, value);
  }
  return true;
}

std::vector<std::string> features() { return {os_platform(), "debug", "x86_64"}; }

std::string feature_text() {
  std::string text;
  for (const std::string &tag : features()) text += (text.empty() ? "" : ".") + tag;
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

bool exists(const std::string &path) { return bool(std::ifstream(path, std::ios::binary)); }

// Whether this engine is at least the "major.minor[.patch]" the file asks for.
bool new_enough(const Options &o, const std::string &minimum) {
  std::vector<std::string> parts = split(minimum, '.');
  uint32_t want[3] = {0, 0, 0}, have[3] = {o.major, o.minor, o.patch};
  // Parts left out count as 0: "4.3" becomes {4, 3, 0}, which 4.3.0 meets and 4.2.9 does not. A
  // part that does not start with a number reads as 0 too.
  for (size_t k = 0; k < 3 && k < parts.size(); k++) want[k] = uint32_t(std::strtoul(parts[k].c_str(), nullptr, 10));
  return std::lexicographical_compare(want, want + 3, have, have + 3) || std::equal(want, want + 3, have);
}

}  // namespace

static bool refuse(Engine::Impl *e, const std::string &error) {
  std::lock_guard<std::mutex> lock(e->mu);
  e->load_error = error;
  return false;
}

// Turns the file into the two arguments of load(). The first check that fails sets load_error and
// returns false before anything is mapped. entry_symbol is required; compatibility_minimum is
// tested only if present.
bool Engine::load_extension(const std::string &extension_path) {
  ExtensionFile file;
  if (!read_file(extension_path, file)) return refuse(impl_, extension_path + ": cannot be read");
  auto entry = file.configuration.find("entry_symbol");
  if (entry == file.configuration.end() || entry->second.empty())
    return refuse(impl_, extension_path + ": no entry_symbol in [configuration]");
  auto minimum = file.configuration.find("compatibility_minimum");
  if (minimum != file.configuration.end() && !new_enough(impl_->options, minimum->second))
    return refuse(impl_, format("%s: needs Godot %s or newer, this is %u.%u.%u", extension_path.c_str(),
                                   minimum->second.c_str(), impl_->options.major, impl_->options.minor,
                                   impl_->options.patch));
  const std::string *library = library_for_this_platform(file);
  if (!library) return refuse(impl_, extension_path + ": no library for " + feature_text() + " in [libraries]");
  std::string path = resolve(extension_path, *library);
  if (!exists(path)) return refuse(impl_, extension_path + ": " + *library + " is not there (" + path + ")");
  return load(path, entry->second);
}

}  // namespace standin
