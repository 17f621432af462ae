// Report texts with numbered places: "{0}" takes the first argument. Small
// on purpose: the C library's printf family brings its whole float printer
// into a statically linked DLL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace godot {
namespace internal {

// Writes `pattern` with each {N} replaced into `out`, cut to fit `size`
// (which must be at least 1) and always NUL-terminated.
void format_text(char *out, size_t size, const char *pattern, std::initializer_list<const char *> args);

// Decimal text of a number, in `buffer`.
const char *decimal(char (&buffer)[24], int64_t value);

}  // namespace internal
}  // namespace godot
