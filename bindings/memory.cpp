#include "memory.hpp"

#include "error_macros.hpp"
#include "format.hpp"
#include "interface.hpp"

namespace godot {

// The engine allocator's null is decided here, once, for every caller: the
// object constructors, list growth, argument-type arrays and property arrays
// all write into what they get before they could hand a failure anywhere,
// and the engine callbacks that take most of them have no way to say "no
// memory" to the engine. So the library stops, with a fatal report through
// the engine's printer, as for any other broken invariant.
[[gnu::cold]] [[gnu::noinline]] [[noreturn]] static void out_of_memory(size_t bytes, bool pad) {
  char message[96], size[24];
  internal::format_text(message, sizeof(message), "Out of memory: the engine allocator gave no block of {0} bytes{1}.",
                        {internal::decimal(size, int64_t(bytes)), pad ? ", padded" : ""});
  _err_crash("alloc_static", __FILE__, __LINE__, "FATAL: Condition \"!block\" is true.", message);
}

void *Memory::alloc_static(size_t bytes, bool pad) {
  void *block = gdx::mem_alloc2(bytes, pad);
  if (__builtin_expect(!block, 0)) out_of_memory(bytes, pad);
  return block;
}

void Memory::free_static(void *block, bool pad) { gdx::mem_free2(block, pad); }

}  // namespace godot
