// Object: the root of the engine's class tree, and the three engine methods
// of it the bindings call.
#pragma once

#include <cstdint>

#include "engine_class_queue.hpp"
#include "string.hpp"
#include "wrapped.hpp"

namespace godot {

class Object : public Wrapped {
  GDX_ENGINE_CLASS(Object, Wrapped, "Object")

  void notification(int32_t what, bool reversed = false);
  String get_class() const;
  uint64_t get_instance_id() const;
};

namespace internal {
// Sends the post-initialize notification to what memnew built.
void post_initialize(Object *object);
}  // namespace internal

}  // namespace godot

GDX_QUEUE_ENGINE_CLASS(Object, ENGINE_CLASS_OBJECT)
