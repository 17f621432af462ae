// StringName: the engine's interned name, an opaque handle. All work on it is
// the engine's; the bindings only hold the handle and pass its address.
#pragma once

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

static_assert(sizeof(StringName) == GDX_STRING_NAME_SIZE, "StringName is one handle");

}  // namespace godot
