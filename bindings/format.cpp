/*
 * Builds report texts in buffers the caller owns, without allocating.
 */
#include "format.hpp"

namespace godot {
namespace internal {

void format_text(char *out, size_t size, const char *pattern, std::initializer_list<const char *> args) {
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) out[n++] = c;
  };
  for (const char *p = pattern; *p; p++) {
    // A place whose number has no argument is copied as plain text.
    if (p[0] == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}' && size_t(p[1] - '0') < args.size()) {
      for (const char *a = args.begin()[p[1] - '0']; *a; a++) put(*a);
      p += 2;
    } else {
      put(*p);
    }
  }
  out[n] = 0;
}

const char *decimal(char (&buffer)[24], int64_t value) {
  char *end = buffer + sizeof(buffer) - 1;
  char *p = end;
  *p = 0;
  // Negating in unsigned arithmetic keeps the lowest int64_t from overflowing.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  // Digits fill the buffer from its end, so the result rarely starts at buffer[0].
  do *--p = char('0' + magnitude % 10);
  while (magnitude /= 10);
  if (value < 0) *--p = '-';
  return p;
}

}  // namespace internal
}  // namespace godot
