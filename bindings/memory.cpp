/*
 * Passes requests and the padding flag straight to the engine allocator.
 */
#include "memory.hpp"

#include "interface.hpp"

namespace godot {

void *Memory::alloc_static(size_t bytes, bool pad) { return gdx::mem_alloc2(bytes, pad); }

void Memory::free_static(void *block, bool pad) { gdx::mem_free2(block, pad); }

}  // namespace godot
