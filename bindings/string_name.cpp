/*
 * Carries out the operations of StringName and String by passing the handle's address to engine
 * functions. Default, copy and converting constructors come from the builtins table, at index 0, 1
 * and 2 in that order, while C text goes through dedicated functions. Even an empty value is made
 * by an engine call, so the interface must be loaded before any of these objects is constructed.
 */
#include "string_name.hpp"

#include "interface.hpp"

namespace godot {

using gdx::builtins;

// The engine takes constructor arguments as an array of pointers, so the single source is wrapped
// in one.
static void construct(gdx_ptr_constructor ctor, gdx_ptr dest, gdx_cptr from) {
  gdx_cptr args[1] = {from};
  ctor(dest, args);
}

StringName::StringName() { builtins.string_name_ctor[0](&opaque, nullptr); }

StringName::StringName(const char *latin1, bool is_static) {
  gdx::string_name_new_with_latin1_chars(&opaque, latin1, is_static);
}

StringName::StringName(const String &from) {
  construct(builtins.string_name_ctor[2], &opaque, from._native_ptr());
}

StringName::StringName(const StringName &other) {
  construct(builtins.string_name_ctor[1], &opaque, &other.opaque);
}

StringName &StringName::operator=(const StringName &other) {
  // The old handle is released before the copy is made, so self-assignment would copy from a
  // released handle.
  if (this != &other) {
    builtins.string_name_dtor(&opaque);
    construct(builtins.string_name_ctor[1], &opaque, &other.opaque);
  }
  return *this;
}

StringName::~StringName() { builtins.string_name_dtor(&opaque); }

StringName StringName::from_utf32_latin1(const char *latin1) {
  char32_t wide[128];
  size_t n = 0;
  // Stops after 127 characters to leave room for the terminator; longer text is cut. The cast
  // keeps bytes above 127 positive where char is signed, so 0xE9 becomes U+00E9.
  for (; latin1[n] && n + 1 < sizeof(wide) / sizeof(wide[0]); n++)
    wide[n] = static_cast<unsigned char>(latin1[n]);
  wide[n] = 0;
  String text(wide);
  return StringName(text);
}

String::String() { builtins.string_ctor[0](&opaque, nullptr); }

String::String(const char *latin1) { gdx::string_new_with_latin1_chars(&opaque, latin1); }

String::String(const char32_t *utf32) { gdx::string_new_with_utf32_chars(&opaque, utf32); }

String::String(const StringName &from) {
  construct(builtins.string_ctor[2], &opaque, from._native_ptr());
}

String::String(const String &other) { construct(builtins.string_ctor[1], &opaque, &other.opaque); }

String &String::operator=(const String &other) {
  if (this != &other) {
    builtins.string_dtor(&opaque);
    construct(builtins.string_ctor[1], &opaque, &other.opaque);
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
  // Integer arguments cross as 64-bit values by address, so the base is widened first.
  int64_t b = base;
  gdx_bool cap = capitalize_hex;
  gdx_cptr args[3] = {&number, &b, &cap};
  String result;
  builtins.string_num_int64(nullptr, args, &result.opaque, 3);
  return result;
}

}  // namespace godot
