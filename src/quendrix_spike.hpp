// QuendrixSpike: the library's one class. It holds no state; ping answers
// from its argument alone.
#pragma once

#include "class_db.hpp"
#include "class_db_singleton.hpp"
#include "object.hpp"
#include "ref_counted.hpp"

namespace godot {

class QuendrixSpike : public RefCounted {
  GDCLASS(QuendrixSpike, RefCounted)

 public:
  // value * 1000 + 251, wrapping in 32 bits as the engine's int32 does.
  int ping(int value) const;

  static void _bind_methods();
};

}  // namespace godot
