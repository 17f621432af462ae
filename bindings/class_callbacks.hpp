// The callbacks every class of this library hands the engine in its class
// creation record, and the binding callbacks of its instances. A namespace of
// their own: `notification` here answers the engine, Object::notification
// sends one to it. get_virtual is ClassDB's, as it reads the class map.
#pragma once

#include <cstdint>
#include <type_traits>

#include "gdx_interface.h"
#include "memory.hpp"
#include "object.hpp"
#include "wrapped.hpp"

namespace godot {
namespace class_callbacks {

// The binding callbacks of an instance of this library's classes.
extern const gdx_binding_callbacks extension_binding_callbacks;

template <class T>
gdx_object create_instance(void *, gdx_bool notify) {
  internal::ConstructionRecord &record = internal::construction_record();
  record.class_name = &T::get_class_static();
  record.binding_callbacks = &extension_binding_callbacks;
  // The temporary parent name is made after the storage is taken and
  // released once the instance stands.
  T *instance = memnew(T);
  if (notify) {
    if constexpr (std::is_base_of_v<Object, T>) internal::post_initialize(instance);
  }
  return instance->_get_owner();
}
void free_instance(void *class_userdata, gdx_instance instance);
gdx_instance recreate_instance(void *class_userdata, gdx_object object);
void to_string(gdx_instance instance, gdx_bool *is_valid, gdx_ptr out);
void notification(gdx_instance instance, int32_t what, gdx_bool reversed);
gdx_bool set(gdx_instance, gdx_cptr name, gdx_cptr value);
gdx_bool get(gdx_instance, gdx_cptr name, gdx_ptr result);
const gdx_property_info *get_property_list(gdx_instance instance, uint32_t *r_count);
void free_property_list(gdx_instance instance, const gdx_property_info *list, uint32_t count);
gdx_bool property_can_revert(gdx_instance, gdx_cptr name);
gdx_bool property_get_revert(gdx_instance, gdx_cptr name, gdx_ptr result);
gdx_bool validate_property(gdx_instance instance, gdx_property_info *property);

}  // namespace class_callbacks
}  // namespace godot
