/*
 * Moves list elements as raw bytes for Vector, which runs the constructors and destructors itself.
 */
#include "vector.hpp"

#include <cstring>

#include "memory.hpp"

namespace godot {
namespace internal {

void *vector_grow(const void *data, uint32_t count, uint32_t *capacity, size_t element_size) {
  // Capacity goes 4, 8, 16.
  uint32_t grown = *capacity ? *capacity * 2 : 4;
  void *block = Memory::alloc_static(grown * element_size, false);
  if (count) memcpy(block, data, count * element_size);
  *capacity = grown;
  return block;
}

void vector_free(void *data) {
  if (data) Memory::free_static(data, false);
}

void vector_close_gap(void *data, uint32_t index, uint32_t count, size_t element_size) {
  char *base = static_cast<char *>(data);
  // The ranges overlap, hence memmove: removing index 1 of 4 shifts two elements down.
  memmove(base + index * element_size, base + (index + 1) * element_size,
          (count - index - 1) * element_size);
}

}  // namespace internal
}  // namespace godot
