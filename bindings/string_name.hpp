// StringName and String: opaque engine handles. All work on them is the
// engine's; the bindings only hold the handle and pass its address.
#pragma once

#include <cstdint>

#include "gdx_interface.h"

namespace godot {

class String;

class StringName {
  void *opaque = nullptr;  // null: the empty name

 public:
  StringName();
  StringName(const char *latin1, bool is_static = false);
  explicit StringName(const String &from);
  StringName(const StringName &other);
  StringName &operator=(const StringName &other);
  ~StringName();

  // Class names go through a UTF-32 engine string, as the engine expects of
  // names it may show.
  static StringName from_utf32_latin1(const char *latin1);

  void swap(StringName &other) {
    void *t = opaque;
    opaque = other.opaque;
    other.opaque = t;
  }
  // The engine interns names: equal names share one handle.
  bool operator==(const StringName &other) const { return opaque == other.opaque; }
  bool operator!=(const StringName &other) const { return opaque != other.opaque; }
  gdx_ptr _native_ptr() const { return const_cast<void **>(&opaque); }
};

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

static_assert(sizeof(StringName) == GDX_STRING_NAME_SIZE, "StringName is one handle");
static_assert(sizeof(String) == GDX_STRING_SIZE, "String is one handle");

}  // namespace godot
