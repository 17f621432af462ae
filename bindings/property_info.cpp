#include "property_info.hpp"

#include "memory.hpp"

namespace godot {

void property_info_to_record(const PropertyInfo &info, gdx_property_info *record) {
  record->type = info.type;
  record->name = info.name._native_ptr();
  record->class_name = info.class_name._native_ptr();
  record->hint = info.hint;
  record->hint_string = info.hint_string._native_ptr();
  record->usage = info.usage;
}

namespace internal {

// The array is a padded block; the 8 bytes in front of it that the engine
// leaves to us hold the list it carries, so the release needs the array only.
gdx_property_info *make_property_array(PropertyList *list, uint32_t *r_count) {
  uint32_t count = list->size();
  if (r_count) *r_count = count;
  auto *array = static_cast<gdx_property_info *>(
      Memory::alloc_static(sizeof(gdx_property_info) * count, true));
  reinterpret_cast<PropertyList **>(array)[-1] = list;
  for (uint32_t i = 0; i < count; i++) property_info_to_record((*list)[i], &array[i]);
  return array;
}

void free_property_array(const gdx_property_info *array) {
  PropertyList *list = reinterpret_cast<PropertyList *const *>(array)[-1];
  Memory::free_static(const_cast<gdx_property_info *>(array), true);
  memdelete(list);
}

}  // namespace internal
}  // namespace godot
