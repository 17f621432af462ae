// The engine allocator. Its bookkeeping lives beside the blocks, never in
// them, so a bad free is caught without reading memory the library owns.
// The one thing it keeps in a block's memory is the marker in the engine's
// half of a padded block's header, where a real engine keeps its own
// figures: a library that writes there is caught at the free.
#include "standin_impl.hpp"

#include <cstdio>
#include <cstdlib>

namespace standin {

// Bytes put in front of a padded block. A 100-byte padded block takes 117 bytes from malloc and
// starts at base + 16; unpadded, it takes 101 and starts at base.
static constexpr size_t kPadHeader = 16;

// The freed set tells a double free from a foreign pointer; block itself is looked up and printed,
// not read through.
static void fault_bad_free(Engine::Impl *e, const void *block, bool pad) {
  bool twice = e->freed.count(block) != 0;
  e->fault(format("mem_free2: block %p (pad=%d) %s", block, pad ? 1 : 0,
                  twice ? "freed twice" : "was never taken"));
}

namespace iface {

void *mem_alloc2(size_t bytes, gdx_bool pad) {
  Engine::Impl *e = live();
  if (!e) return no_engine("mem_alloc2"), nullptr;
  size_t header = pad ? kPadHeader : 0;
  std::lock_guard<std::mutex> lock(e->mu);
  size_t call = ++e->allocation_calls;
  if (call == e->options.fail_allocation) {
    e->logf("mem_alloc2", "size=%llu pad=%d refused", (unsigned long long)bytes, pad ? 1 : 0);
    if (e->options.echo_reports)
      std::fprintf(stderr, "standin: mem_alloc2 call %llu (size=%llu pad=%d) answers null, as fail_allocation asks\n",
                   (unsigned long long)call, (unsigned long long)bytes, pad ? 1 : 0);
    return nullptr;
  }
  e->logf("mem_alloc2", "size=%llu pad=%d", (unsigned long long)bytes, pad ? 1 : 0);
  if (bytes > SIZE_MAX - header - 1) return e->fault(format("mem_alloc2: size %llu too large", (unsigned long long)bytes)), nullptr;
  auto *base = static_cast<unsigned char *>(std::malloc(bytes + header + 1));  // +1: a 0-byte block is real
  if (!base) return e->fault(format("mem_alloc2: out of memory for %llu bytes", (unsigned long long)bytes)), nullptr;
  void *block = base + header;
  if (pad) std::memcpy(base, &kEngineHalfMarker, sizeof kEngineHalfMarker);
  e->blocks[block] = Block{bytes, pad != 0, base, e->blocks_taken++};
  e->freed.erase(block);
  if (e->options.record_calls) e->blocks_list.emplace_back(bytes, pad != 0);
  return block;
}

void mem_free2(void *block, gdx_bool pad) {
  Engine::Impl *e = live();
  if (!e) return no_engine("mem_free2");
  std::lock_guard<std::mutex> lock(e->mu);
  e->logf("mem_free2", "pad=%d", pad ? 1 : 0);
  if (!block) return;
  auto it = e->blocks.find(block);
  if (it == e->blocks.end()) return fault_bad_free(e, block, pad != 0);
  Block taken = it->second;
  if (taken.pad != (pad != 0))
    e->fault(format("mem_free2: block %p of %llu bytes taken with pad=%d, freed with pad=%d", block,
                    (unsigned long long)taken.size, taken.pad ? 1 : 0, pad ? 1 : 0));
  if (taken.pad) {
    uint64_t engine_half;
    std::memcpy(&engine_half, taken.base, sizeof engine_half);
    if (engine_half != kEngineHalfMarker)
      e->fault(format("mem_free2: block %p of %llu bytes: the engine's half of its header was written over", block,
                      (unsigned long long)taken.size));
  }
  e->blocks.erase(it);
  e->freed.insert(block);
  // As a debugging allocator does: a read after the free finds junk, not
  // the handles that were there.
  std::memset(block, 0xDD, taken.size);
  std::free(taken.base);
}

}  // namespace iface

// What engine 4.0 handed out: the plain heap, unrecorded.
static void *alloc_4_0(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
// Size 0 is raised to 1, as in alloc_4_0, since realloc with 0 may free the block and return null.
static void *realloc_4_0(void *block, size_t bytes) { return std::realloc(block, bytes ? bytes : 1); }
static void free_4_0(void *block) { std::free(block); }

void fill_record_4_0(gdx_interface_4_0 &record) {
  record.major = 4;
  record.minor = 0;
  record.patch = 0;
  record.version_text = "4.0";
  // Blocks from these three are not in the engine's records, so live_blocks does not count them
  // and mem_free2 must not be given one.
  record.mem_alloc = alloc_4_0;
  record.mem_realloc = realloc_4_0;
  record.mem_free = free_4_0;
  record.print_error = iface::print_error_4_0;
}

size_t Engine::live_blocks() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->blocks.size();
}

// A running total that frees do not lower, unlike live_blocks.
size_t Engine::blocks_taken() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->blocks_taken;
}

// Grows only while options.record_calls is set, so it can be shorter than blocks_taken.
std::vector<std::pair<size_t, bool>> Engine::blocks_taken_list() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->blocks_list;
}

}  // namespace standin
