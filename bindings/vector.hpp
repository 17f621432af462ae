// A growable list in engine memory, counted in 32 bits.
// Elements move with memcpy when the storage grows or a gap closes, so an
// element type must not point into itself or be pointed at from elsewhere:
// engine handles (StringName, String, Variant), plain pointers and numbers,
// and KeyValue pairs of those may; a type with a self-pointer may not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace godot {

namespace internal {
// A larger block holding the first `count` elements; the old block is left
// for the caller to free.
void *vector_grow(const void *data, uint32_t count, uint32_t *capacity, size_t element_size);
void vector_free(void *data);
void vector_close_gap(void *data, uint32_t index, uint32_t count, size_t element_size);
}  // namespace internal

template <class T>
class Vector {
  T *data_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;

 public:
  constexpr Vector() = default;
  Vector(const Vector &) = delete;
  Vector &operator=(const Vector &) = delete;
  ~Vector() { clear(); }

  uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T *begin() { return data_; }
  T *end() { return data_ + count_; }
  const T *begin() const { return data_; }
  const T *end() const { return data_ + count_; }
  T &operator[](uint32_t i) { return data_[i]; }
  const T &operator[](uint32_t i) const { return data_[i]; }

  // The arguments may be elements of this list: the old storage goes only
  // once the new element is built from them.
  template <class... A>
  T &emplace_back(A &&...args) {
    T *old = nullptr;
    if (count_ == capacity_) {
      old = data_;
      data_ = static_cast<T *>(internal::vector_grow(data_, count_, &capacity_, sizeof(T)));
    }
    T *added = new (&data_[count_]) T(std::forward<A>(args)...);
    count_++;
    internal::vector_free(old);
    return *added;
  }
  void push_back(const T &value) { emplace_back(value); }

  // Keeps the remaining elements in order.
  void remove_at(uint32_t i) {
    data_[i].~T();
    internal::vector_close_gap(data_, i, count_--, sizeof(T));
  }

  // Destroys the elements in order and returns the storage.
  void clear() {
    for (uint32_t i = 0; i < count_; i++) data_[i].~T();
    count_ = 0;
    capacity_ = 0;
    internal::vector_free(data_);
    data_ = nullptr;
  }
};

template <class K, class V>
struct KeyValue {
  K key;
  V value;
};

}  // namespace godot
