/*
 * Computes ping in uint32_t, where overflow wraps, and binds it by name for callers.
 */
#include "quendrix_spike.hpp"

namespace godot {

int QuendrixSpike::ping(int value) const {
  return int(uint32_t(value) * 1000u + 251u);
}

void QuendrixSpike::_bind_methods() {
  ClassDB::bind_method(D_METHOD("ping", "value"), &QuendrixSpike::ping);
}

}  // namespace godot
