/*
 * Forwards creation, copying, destruction and integer conversion of a Variant to the engine, which
 * fills the opaque bytes in place; integers cross by address.
 */
#include "variant.hpp"

#include "interface.hpp"

namespace godot {

Variant::Variant() { gdx::variant_new_nil(opaque); }

Variant::Variant(int64_t value) { gdx::builtins.variant_from_int(opaque, &value); }

Variant::Variant(const Variant &other) { gdx::variant_new_copy(opaque, other.opaque); }

Variant::~Variant() { gdx::variant_destroy(opaque); }

int64_t Variant::to_int() const {
  int64_t value = 0;
  gdx::builtins.variant_to_int(&value, const_cast<uint8_t *>(opaque));
  return value;
}

}  // namespace godot
