// String: the engine's text, an opaque handle. All work on it is the
// engine's; the bindings only hold the handle and pass its address.
#pragma once

#include <cstdint>

#include "gdx_interface.h"

namespace godot {

class StringName;

class String {
  void *opaque = nullptr;  // null: the empty string

 public:
  String();
  String(const char *latin1);
  explicit String(const char32_t *utf32);
  explicit String(const StringName &from);
  String(const String &other);
  String &operator=(const String &other);
  ~String();

  String operator+(const String &right) const;
  static String num_int64(int64_t number, int base = 10, bool capitalize_hex = false);

  void swap(String &other) {
    void *t = opaque;
    opaque = other.opaque;
    other.opaque = t;
  }
  gdx_ptr _native_ptr() const { return const_cast<void **>(&opaque); }
};

static_assert(sizeof(String) == GDX_STRING_SIZE, "String is one handle");

}  // namespace godot
