// The engine's class database singleton, known to the engine as "ClassDB".
#pragma once

#include "object.hpp"

namespace godot {

class ClassDBSingleton : public Object {
  GDX_ENGINE_CLASS(ClassDBSingleton, Object, "ClassDB")
};

}  // namespace godot

GDX_QUEUE_ENGINE_CLASS(ClassDBSingleton, ENGINE_CLASS_CLASS_DB)
