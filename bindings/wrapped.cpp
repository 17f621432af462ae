/*
 * Ties library instances to engine objects. Static initializers queue class registration steps,
 * which run later in the order queued, while the Wrapped constructor creates an engine object and
 * attaches itself to it using the thread's construction record. That record must be filled before
 * construction, and each construction uses it up.
 */
#include "wrapped.hpp"

#include "class_db.hpp"
#include "error_macros.hpp"
#include "interface.hpp"

namespace godot {
namespace internal {

// No destructor: a thread-local with one would keep the library mapped.
static thread_local ConstructionRecord record_of_thread = {nullptr, nullptr};

ConstructionRecord &construction_record() { return record_of_thread; }

// Three engine classes; room to spare.
static void (*engine_class_queue[16])();
static unsigned engine_class_count;

// False means the step was not queued, because the class is already marked or all 16 slots are
// taken.
bool queue_engine_class(bool *mark, void (*step)()) {
  if (*mark || engine_class_count == sizeof(engine_class_queue) / sizeof(engine_class_queue[0]))
    return false;
  *mark = true;
  engine_class_queue[engine_class_count++] = step;
  return true;
}

void run_engine_class_queue() {
  for (unsigned i = 0; i < engine_class_count; i++) engine_class_queue[i]();
  engine_class_count = 0;
}

gdx_bool binding_reference(void *, void *, gdx_bool) { return true; }

void register_engine_class(const StringName &name, const gdx_binding_callbacks *callbacks,
                           const char *text) {
  ClassDB::set_binding_callbacks(name, callbacks, text);
}

}  // namespace internal

Wrapped::Wrapped(const StringName &godot_class) {
  _owner = gdx::classdb_construct_object3(godot_class._native_ptr());
  internal::ConstructionRecord &record = internal::construction_record();
  // Without a class name only the binding is attached. Clearing each field after use keeps a later
  // construction on this thread from picking it up.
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
