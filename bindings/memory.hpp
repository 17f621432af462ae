// Memory from the engine allocator. Every block goes back with the padding
// flag it was taken with: single objects and list storage unpadded, arrays
// padded. A padded block has a 16-byte header in front of it: the 8 bytes
// just before the block are the caller's, the 8 before those the engine's,
// which nothing here touches. What the caller's 8 hold is the array's
// maker's: memnew_arr_template keeps the element count there (which
// memdelete_arr reads back), make_property_array (property_info.cpp) the
// property list the array carries.
//
// A block is never null: Memory::alloc_static stops the library with a fatal
// report when the engine has none to give (memory.cpp says why).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace godot {

struct Memory {
  static void *alloc_static(size_t bytes, bool pad);
  static void free_static(void *block, bool pad);
};

namespace internal {
struct EngineAlloc {};
}  // namespace internal

template <class T>
void memdelete(T *p) {
  if (!p) return;
  p->~T();
  Memory::free_static(p, false);
}

template <class T>
T *memnew_arr_template(size_t count) {
  void *block = Memory::alloc_static(sizeof(T) * count, true);
  reinterpret_cast<uint64_t *>(block)[-1] = count;
  T *elems = static_cast<T *>(block);
  if constexpr (!std::is_trivially_default_constructible_v<T>)
    for (size_t i = 0; i < count; i++) new (&elems[i]) T;
  return elems;
}

template <class T>
void memdelete_arr(T *elems) {
  if (!elems) return;
  if constexpr (!std::is_trivially_destructible_v<T>) {
    uint64_t count = reinterpret_cast<uint64_t *>(elems)[-1];
    for (uint64_t i = 0; i < count; i++) elems[i].~T();
  }
  Memory::free_static(elems, true);
}

}  // namespace godot

inline void *operator new(size_t bytes, godot::internal::EngineAlloc) {
  return godot::Memory::alloc_static(bytes, false);
}
// Only reached if a constructor throws, which nothing here does.
inline void operator delete(void *block, godot::internal::EngineAlloc) {
  godot::Memory::free_static(block, false);
}

#define memnew(...) (new (::godot::internal::EngineAlloc{}) __VA_ARGS__)
