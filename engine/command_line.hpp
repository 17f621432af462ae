// quendrix-run's command line: what it accepts, what it says about what it
// does not, and its usage. Apart from the program so that tests read command
// lines without starting it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace quendrix_run {

// A VALUE: a decimal integer, optionally signed, in the engine's int range.
enum class Reading { value, not_an_integer, out_of_range };

inline Reading read_value(const char *text, int64_t &out) {
  const char *at = text;
  bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  if (!*at) return Reading::not_an_integer;
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t magnitude = 0;
  bool over = false;
  for (; *at; ++at) {
    if (*at < '0' || *at > '9') return Reading::not_an_integer;
    uint64_t digit = uint64_t(*at - '0');
    if (magnitude > (limit - digit) / 10) over = true;
    else magnitude = magnitude * 10 + digit;
  }
  if (over) return Reading::out_of_range;
  out = !negative ? int64_t(magnitude) : magnitude == limit ? INT64_MIN : -int64_t(magnitude);
  return Reading::value;
}

// What the command line asks for.
struct Request {
  std::string extension, library;  // one of them: the last given
  std::vector<int64_t> values;     // 7 when none is given
  bool help = false;
};

// The name the program goes by in what it prints. ./run sets QUENDRIX_RUN_AS
// to the name it was called by, since the user typed that, never this
// program's path; called directly, the program names itself as called.
struct Name {
  std::string text;
  bool through_run = false;  // then the usage lists ./run's own option too
};

inline Name program_name(const char *argv0, const char *run_as) {
  if (run_as && *run_as) return {run_as, true};
  return {argv0 && *argv0 ? argv0 : "quendrix-run", false};
}

inline void synopsis(const Name &name, std::FILE *to) {
  std::fprintf(to, "usage: %s%s [--gdextension PATH | --library PATH] [VALUE ...]\n", name.text.c_str(),
               name.through_run ? " [--windows]" : "");
}

inline void usage(const Name &name, const std::string &default_extension, std::FILE *to) {
  synopsis(name, to);
  std::fputs(name.through_run ? "Builds the library and the engine stand-in, then loads the library into the stand-in as the\n"
                                "engine does, shows what it registered, pings a QuendrixSpike with each VALUE (7 if none)\n"
                                "and tells what the library left behind.\n"
                              : "Loads the library into the engine stand-in as the engine does, shows what it registered,\n"
                                "pings a QuendrixSpike with each VALUE (7 if none) and tells what the library left behind.\n",
             to);
  std::fprintf(to,
               "  VALUE               a decimal integer in the engine's int range,\n"
               "                      -9223372036854775808 to 9223372036854775807\n"
               "  --gdextension PATH  find the library through this .gdextension file\n"
               "                      (default: %s)\n"
               "  --library PATH      load this library file itself, entry symbol quendrix_init\n",
               default_extension.c_str());
  if (name.through_run)
    std::fputs("  --windows           the same with the Windows DLL, the stand-in built as a Windows\n"
               "                      program and run under Wine (natively on Windows)\n",
               to);
  std::fputs("  --help              print this and stop\n"
             "Options may stand anywhere among the values. Exit status: 0 when all went well, 1 when anything\n"
             "failed or was left behind, 2 for a bad command line.\n",
             to);
}

// Reads the command line into `request`. A bad one is refused on `errors`:
// a bad VALUE in one line that names it; a bad option in one line, then the
// synopsis.
inline bool read_command_line(int argc, const char *const *argv, const Name &name,
                              const std::string &default_extension, Request &request, std::FILE *errors) {
  request = Request{};
  request.extension = default_extension;
  auto bad_option = [&](const std::string &why) {
    std::fprintf(errors, "%s: %s\n", name.text.c_str(), why.c_str());
    synopsis(name, errors);
    std::fprintf(errors, "%s --help says more.\n", name.text.c_str());
    return false;
  };
  for (int k = 1; k < argc; ++k) {
    const std::string argument = argv[k];
    // An option starts with "-" and a letter or another "-"; "-5" is a VALUE.
    if (argument.size() >= 2 && argument[0] == '-' && !(argument[1] >= '0' && argument[1] <= '9')) {
      const size_t equals = argument.find('=');
      const std::string option = argument.substr(0, equals);
      if ((option == "--help" || option == "-h") && equals == std::string::npos) {
        request.help = true;
      } else if (option == "--library" || option == "--gdextension") {
        std::string path;
        if (equals != std::string::npos) path = argument.substr(equals + 1);
        else if (k + 1 < argc) path = argv[++k];
        if (path.empty()) return bad_option(option + " needs a PATH");
        if (option == "--library") request.library = path, request.extension.clear();
        else request.extension = path, request.library.clear();
      } else {
        return bad_option("unknown option: " + argument);
      }
      continue;
    }
    int64_t value = 0;
    switch (read_value(argv[k], value)) {
      case Reading::value: request.values.push_back(value); break;
      case Reading::not_an_integer:
        std::fprintf(errors, "%s: not an integer: %s\n", name.text.c_str(), argv[k]);
        return false;
      case Reading::out_of_range:
        std::fprintf(errors, "%s: out of the engine's int range (-9223372036854775808 to 9223372036854775807): %s\n",
                     name.text.c_str(), argv[k]);
        return false;
    }
  }
  if (request.values.empty()) request.values.push_back(7);
  return true;
}

// The exit status once `out` is flushed: a report that could not be written
// is a failure, whatever it said, and says so on `errors`.
inline int written(const Name &name, int status, std::FILE *out, std::FILE *errors) {
  errno = 0;
  if (std::fflush(out) == 0 && !std::ferror(out)) return status;
  const int error = errno;
  std::fprintf(errors, "%s: cannot write to standard output%s%s\n", name.text.c_str(), error ? ": " : "",
               error ? std::strerror(error) : "");
  return status ? status : 1;
}

}  // namespace quendrix_run
