/*
 * Ties each new engine object to its library-side wrapper, using a per-thread record filled before
 * the constructor runs. Each field is cleared once used, so the next construction cannot pick up a
 * stale one.
 */
#include "wrapped.hpp"

#include "error_macros.hpp"
#include "interface.hpp"

namespace godot {
namespace internal {

// No destructor: a thread-local with one would keep the library mapped.
static thread_local ConstructionRecord record_of_thread = {nullptr, nullptr};

ConstructionRecord &construction_record() { return record_of_thread; }

gdx_bool binding_reference(void *, void *, gdx_bool) { return true; }

}  // namespace internal

Wrapped::Wrapped(const StringName &godot_class) {
  _owner = gdx::classdb_construct_object3(godot_class._native_ptr());
  internal::ConstructionRecord &record = internal::construction_record();
  // A null class name means no instance is set, and the object gets just the binding below.
  if (record.class_name) {
    gdx::object_set_instance(_owner, record.class_name->_native_ptr(), this);
    record.class_name = nullptr;
  }
  CRASH_COND_MSG(!record.binding_callbacks,
                 "BUG: Godot Object created without binding callbacks. Did you forget to use memnew()?");
  gdx::object_set_instance_binding(_owner, gdx::token, this, record.binding_callbacks);
  record.binding_callbacks = nullptr;
}

}  // namespace godot
