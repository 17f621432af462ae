// What the probe library tells of a method-binding record of ping.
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
