/*
 * Computes ping's answer with no binding work around it: 7 gives 7 * 1000 + 251 = 7251, the value
 * the benchmarks check for.
 */
#include "limit.hpp"

#include <cstdint>

namespace quendrix_bench {

void ping_limit(void *, gdx_instance, const gdx_cptr *args, gdx_ptr result) {
  // The argument is cut to int first; the sum is then done unsigned, where overflow wraps instead
  // of being undefined.
  int value = static_cast<int>(*static_cast<const int64_t *>(args[0]));
  *static_cast<int64_t *>(result) = int(uint32_t(value) * 1000u + 251u);
}

}  // namespace quendrix_bench
