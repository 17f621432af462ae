/*
 * Builds, copies and releases interned names through engine functions that take the handle's
 * address.
 */
#include "string_name.hpp"

#include <cstddef>

#include "interface.hpp"
#include "string.hpp"

namespace godot {

using gdx::builtins;
using gdx::construct_from;

StringName::StringName() { builtins.string_name_ctor[0](&opaque, nullptr); }

StringName::StringName(const char *latin1, bool is_static) {
  gdx::string_name_new_with_latin1_chars(&opaque, latin1, is_static);
}

StringName::StringName(const String &from) {
  construct_from(builtins.string_name_ctor[2], &opaque, from._native_ptr());
}

StringName::StringName(const StringName &other) {
  construct_from(builtins.string_name_ctor[1], &opaque, &other.opaque);
}

StringName &StringName::operator=(const StringName &other) {
  if (this != &other) {
    builtins.string_name_dtor(&opaque);
    construct_from(builtins.string_name_ctor[1], &opaque, &other.opaque);
  }
  return *this;
}

StringName::~StringName() { builtins.string_name_dtor(&opaque); }

StringName StringName::from_utf32_latin1(const char *latin1) {
  char32_t wide[128];
  size_t n = 0;
  // Stops at 127 characters to leave room for the terminator, so a 200-byte name is cut to its
  // first 127. The cast keeps byte 0xE9 at 233 where plain char is signed and would turn it into a
  // huge code point.
  for (; latin1[n] && n + 1 < sizeof(wide) / sizeof(wide[0]); n++)
    wide[n] = static_cast<unsigned char>(latin1[n]);
  wide[n] = 0;
  String text(wide);
  return StringName(text);
}

}  // namespace godot
