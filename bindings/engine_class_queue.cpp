/*
 * Keeps the first entry offered for each slot and hands them out in slot order; the pointers are
 * borrowed, so entries must outlive the run.
 */
#include "engine_class_queue.hpp"

namespace godot {
namespace internal {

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

}  // namespace internal
}  // namespace godot
