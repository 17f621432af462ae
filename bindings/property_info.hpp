// The bindings' description of one property, and its conversion to and from
// the engine's property record.
#pragma once

#include <cstdint>

#include "gdx_interface.h"
#include "string.hpp"
#include "string_name.hpp"
#include "vector.hpp"

namespace godot {

// Released in the reverse of this order: hint string, class name, name.
struct PropertyInfo {
  gdx_variant_type type = GDX_TYPE_NIL;
  StringName name;
  StringName class_name;
  uint32_t hint = 0;
  String hint_string;
  uint32_t usage = GDX_USAGE_DEFAULT;
};

// Points the record at the description's own values.
void property_info_to_record(const PropertyInfo &info, gdx_property_info *record);

using PropertyList = Vector<PropertyInfo>;

namespace internal {
// Hands out a property array that carries its list; release it with
// free_property_array.
gdx_property_info *make_property_array(PropertyList *list, uint32_t *r_count);
void free_property_array(const gdx_property_info *array);
}  // namespace internal

}  // namespace godot
