// The physical limit of a pointer call of ping: the same arithmetic, with the
// same signature, behind a function pointer the compiler cannot see through.
#pragma once

#include "gdx_interface.h"

namespace quendrix_bench {

[[gnu::noinline]] void ping_limit(void *method, gdx_instance instance, const gdx_cptr *args, gdx_ptr result);

}  // namespace quendrix_bench
