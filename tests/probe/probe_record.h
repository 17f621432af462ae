// What the probe library tells: of a method-binding record of ping, and of
// its module callbacks.
#pragma once

#include <cstdint>

struct ProbeRecord {
  uint32_t flags;
  int32_t argument_count;
  uint8_t is_static, is_const, has_return, is_vararg;
  uint32_t argument_names;
  int32_t argument_types[2];
  uint32_t default_arguments;
  int32_t type_at, metadata_at;
};

// What probe_module_calls answers.
enum ProbeModuleCalls : int {
  PROBE_INITIALIZER_CALLS,     // module initializer calls
  PROBE_TERMINATOR_CALLS,      // module terminator calls
  PROBE_TERMINATOR_SAW_CLASS,  // 1 or 0: whether the terminator at the scene level still found
                               // QuendrixSpike registered; -1: it has not run there yet
};
