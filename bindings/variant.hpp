// Variant: the engine's 24-byte tagged value, held opaque.
#pragma once

#include <cstdint>

#include "gdx_interface.h"

namespace godot {

class Variant {
  alignas(8) uint8_t opaque[GDX_VARIANT_SIZE];

 public:
  Variant();  // nil
  Variant(int64_t value);
  Variant(const Variant &other);
  Variant &operator=(const Variant &) = delete;
  // Takes the other's value by exchanging the bytes; the other leaves with
  // this one's former value, for its destructor to release.
  Variant &operator=(Variant &&other);
  ~Variant();

  int64_t to_int() const;  // the engine's own conversion
  gdx_ptr _native_ptr() const { return const_cast<uint8_t *>(opaque); }
};

}  // namespace godot
