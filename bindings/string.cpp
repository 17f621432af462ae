/*
 * Runs String's work through engine functions that take the address of the handle: constructors
 * fill it, the destructor releases it, and results are written into a String that is already
 * default-constructed.
 */
#include "string.hpp"

#include "interface.hpp"
#include "string_name.hpp"

namespace godot {

using gdx::builtins;
using gdx::construct_from;

String::String() { builtins.string_ctor[0](&opaque, nullptr); }

String::String(const char *latin1) { gdx::string_new_with_latin1_chars(&opaque, latin1); }

String::String(const char32_t *utf32) { gdx::string_new_with_utf32_chars(&opaque, utf32); }

String::String(const StringName &from) {
  construct_from(builtins.string_ctor[2], &opaque, from._native_ptr());
}

String::String(const String &other) { construct_from(builtins.string_ctor[1], &opaque, &other.opaque); }

String &String::operator=(const String &other) {
  // Without this test, self-assignment would release the very handle the copy is then read from.
  if (this != &other) {
    builtins.string_dtor(&opaque);
    construct_from(builtins.string_ctor[1], &opaque, &other.opaque);
  }
  return *this;
}

String::~String() { builtins.string_dtor(&opaque); }

String String::operator+(const String &right) const {
  String result;
  builtins.string_add(&opaque, &right.opaque, &result.opaque);
  return result;
}

String String::num_int64(int64_t number, int base, bool capitalize_hex) {
  // Arguments go over as pointers, so base and the flag need locals of the engine's width.
  int64_t b = base;
  gdx_bool cap = capitalize_hex;
  gdx_cptr args[3] = {&number, &b, &cap};
  String result;
  builtins.string_num_int64(nullptr, args, &result.opaque, 3);
  return result;
}

}  // namespace godot
