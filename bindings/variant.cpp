/*
 * Keeps an engine value in the object's own bytes: constructors have the engine fill them, and the
 * destructor has the engine destroy them.
 */
#include "variant.hpp"

#include <cstring>

#include "interface.hpp"

namespace godot {

Variant::Variant() { gdx::variant_new_nil(opaque); }

Variant::Variant(int64_t value) { gdx::builtins.variant_from_int(opaque, &value); }

Variant::Variant(const Variant &other) { gdx::variant_new_copy(opaque, other.opaque); }

Variant &Variant::operator=(Variant &&other) {
  // Only raw bytes change places, so no engine value is created or destroyed here.
  uint8_t held[GDX_VARIANT_SIZE];
  memcpy(held, opaque, sizeof(held));
  memcpy(opaque, other.opaque, sizeof(held));
  memcpy(other.opaque, held, sizeof(held));
  return *this;
}

Variant::~Variant() { gdx::variant_destroy(opaque); }

int64_t Variant::to_int() const {
  int64_t value = 0;
  gdx::builtins.variant_to_int(&value, const_cast<uint8_t *>(opaque));
  return value;
}

}  // namespace godot
