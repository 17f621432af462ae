#include "wrapped.hpp"

#include "error_macros.hpp"
#include "interface.hpp"

namespace godot {
namespace internal {

// No destructor: a thread-local with one would keep the library mapped.
static thread_local ConstructionRecord record_of_thread = {nullptr, nullptr};

ConstructionRecord &construction_record() { return record_of_thread; }

static const EngineClass *engine_class_queue[ENGINE_CLASS_SLOTS];

bool queue_engine_class(EngineClassSlot slot, const EngineClass *entry) {
  if (engine_class_queue[slot]) return false;
  engine_class_queue[slot] = entry;
  return true;
}

void run_engine_class_queue(void (*take)(const EngineClass &)) {
  for (const EngineClass *&entry : engine_class_queue) {
    if (entry) take(*entry);
    entry = nullptr;
  }
}

gdx_bool binding_reference(void *, void *, gdx_bool) { return true; }

}  // namespace internal

Wrapped::Wrapped(const StringName &godot_class) {
  _owner = gdx::classdb_construct_object3(godot_class._native_ptr());
  internal::ConstructionRecord &record = internal::construction_record();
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
