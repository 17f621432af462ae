#include "class_callbacks.hpp"

#include "interface.hpp"
#include "property_info.hpp"
#include "string.hpp"
#include "string_name.hpp"

namespace godot {
namespace class_callbacks {

// A library instance is its engine object's binding from the moment it is
// made, so the engine never asks these to make or free one.
static void *binding_create(void *, void *) { return nullptr; }
static void binding_free(void *, void *, void *) {}
const gdx_binding_callbacks extension_binding_callbacks = {&binding_create, &binding_free,
                                                           &internal::binding_reference};

void free_instance(void *, gdx_instance instance) {
  if (!instance) return;
  // The storage is the engine's: destroy, then give it back there.
  static_cast<Wrapped *>(instance)->~Wrapped();
  Memory::free_static(instance, false);
}

gdx_instance recreate_instance(void *, gdx_object) { return nullptr; }

// "<", the class name the engine reports, "#", the id, ">". Every partial
// result is released by the time the caller has the whole text.
static String text_form(const Object &object) {
  String id = String::num_int64(int64_t(object.get_instance_id()));
  String class_name = object.get_class();
  String with_class = String("<") + class_name;
  String with_hash = with_class + String("#");
  String with_id = with_hash + id;
  return with_id + String(">");
}

void to_string(gdx_instance instance, gdx_bool *is_valid, gdx_ptr out) {
  if (!instance) return;
  {
    String whole = text_form(*static_cast<const Object *>(static_cast<Wrapped *>(instance)));
    // The out string takes the text; its former value leaves with `whole`.
    static_cast<String *>(out)->swap(whole);
  }
  *is_valid = true;
}

void notification(gdx_instance, int32_t, gdx_bool) {}

gdx_bool set(gdx_instance, gdx_cptr, gdx_cptr) { return false; }
gdx_bool get(gdx_instance, gdx_cptr, gdx_ptr) { return false; }
gdx_bool property_can_revert(gdx_instance, gdx_cptr) { return false; }
gdx_bool property_get_revert(gdx_instance, gdx_cptr, gdx_ptr) { return false; }

const gdx_property_info *get_property_list(gdx_instance instance, uint32_t *r_count) {
  if (!instance) {
    if (r_count) *r_count = 0;
    return nullptr;
  }
  return internal::make_property_array(memnew(PropertyList), r_count);
}

void free_property_list(gdx_instance instance, const gdx_property_info *list, uint32_t) {
  if (!instance) return;
  internal::free_property_array(list);
}

gdx_bool validate_property(gdx_instance instance, gdx_property_info *property) {
  if (!instance) return false;
  PropertyInfo info{property->type,
                    *static_cast<const StringName *>(property->name),
                    StringName(),
                    property->hint,
                    *static_cast<const String *>(property->hint_string),
                    property->usage};
  if (info.hint == GDX_HINT_RESOURCE_TYPE) {
    StringName from_hint(info.hint_string);
    info.class_name.swap(from_hint);
  } else {
    info.class_name = *static_cast<const StringName *>(property->class_name);
  }
  property->type = info.type;
  *static_cast<StringName *>(property->name) = info.name;
  property->hint = info.hint;
  *static_cast<String *>(property->hint_string) = info.hint_string;
  property->usage = info.usage;
  *static_cast<StringName *>(property->class_name) = info.class_name;
  return true;
}

}  // namespace class_callbacks
}  // namespace godot
