// The stand-in's text helpers, for its records and its error lines.
#include "standin_impl.hpp"

#include <cstdarg>
#include <cstdio>

namespace standin {

// Arguments are walked twice, first to measure and then to print. The measuring pass works on its
// own copy because a va_list can't be read again once vsnprintf has used it. Empty output and a
// formatting error both give an empty string.
std::string vformat(const char *fmt, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, fmt, again);
  va_end(again);
  if (n <= 0) return {};
  // One byte more than the text, for the terminator vsnprintf writes: "abc" gives n = 3, a buffer
  // of 4, then a string cut back to 3.
  std::string out(size_t(n) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), fmt, args);
  out.resize(size_t(n));
  return out;
}

std::string format(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  return out;
}

std::string text_or(const char *text, const char *fallback) { return text ? text : fallback; }

void append(std::string &list, const char *separator, const std::string &item) {
  if (!list.empty()) list += separator;
  list += item;
}

}  // namespace standin
