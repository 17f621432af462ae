// ClassDB: the classes this library registers, their methods, and the
// instance-binding callbacks of every class the bindings know.
#pragma once

#include <cstdint>
#include <type_traits>

#include "gdx_interface.h"
#include "method_bind.hpp"
#include "object.hpp"
#include "string_name.hpp"
#include "vector.hpp"

namespace godot {

namespace internal {

// What registration needs of a class: all but the binding callbacks depend on
// the type, and register_class<T> fills them in.
struct ClassBlueprint {
  const StringName &(*name)();
  const StringName &(*parent_name)();
  const char *name_text;
  const gdx_binding_callbacks *binding_callbacks;
  gdx_object (*create_instance)(void *, gdx_bool notify);
  void (*bind_methods)();
  bool *methods_bound;
};

// The per-class callbacks of the class creation record.
extern const gdx_binding_callbacks extension_binding_callbacks;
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

template <class T>
gdx_object create_instance(void *, gdx_bool notify) {
  ConstructionRecord &record = construction_record();
  record.class_name = &T::get_class_static();
  record.binding_callbacks = &extension_binding_callbacks;
  // The temporary parent name is made after the storage is taken and
  // released once the instance stands.
  T *instance = memnew(T);
  if (notify) {
    if constexpr (std::is_base_of_v<Object, T>) post_initialize(instance);
  }
  return instance->_get_owner();
}
}  // namespace internal

class ClassDB {
 public:
  struct VirtualMethod {
    gdx_virtual_fn function;
    uint32_t hash;
  };
  // Released in the reverse of this order: the tables from the last to the
  // first, then the parent name, then the name.
  struct ClassInfo {
    StringName name;
    StringName parent_name;
    int32_t level = GDX_LEVEL_SCENE;
    Vector<KeyValue<StringName, MethodBind *>> method_map;
    Vector<StringName> signal_names;
    Vector<KeyValue<StringName, VirtualMethod>> virtual_methods;
    Vector<StringName> property_names;
    Vector<StringName> constant_names;
    const ClassInfo *parent_ptr = nullptr;
  };
  struct BindingEntry {
    StringName name;
    const gdx_binding_callbacks *callbacks;
    const char *text;  // for reports
  };

  template <class T, bool is_abstract = false>
  static void register_class(bool is_virtual = false, bool is_exposed = true, bool is_runtime = false) {
    static_assert(!is_abstract, "abstract classes are not supported");
    static const internal::ClassBlueprint blueprint = {
        &T::get_class_static, &T::parent_type::get_class_static, T::_class_text,
        &internal::extension_binding_callbacks, &internal::create_instance<T>, &T::_bind_methods,
        &T::_methods_bound};
    register_class_blueprint(blueprint, is_virtual, is_exposed, is_runtime);
  }

  template <class M>
  static MethodBind *bind_method(const MethodDefinition &definition, M method) {
    return bind_methodfi(GDX_METHOD_NORMAL, create_method_bind(method), definition, nullptr, 0);
  }
  static MethodBind *bind_methodfi(uint32_t flags, MethodBind *bind, const MethodDefinition &definition,
                                   const gdx_cptr *defaults, int default_count);

  static gdx_virtual_fn get_virtual_func(void *class_userdata, gdx_cptr name, uint32_t hash);
  // The level being entered or left, which registration records as the
  // class's level; only the level callbacks set it.
  static void set_current_level(int32_t level);
  static void initialize(int32_t level);
  static void deinitialize(int32_t level);

  static void set_binding_callbacks(const StringName &name, const gdx_binding_callbacks *callbacks,
                                    const char *text);
  // The registration step of an engine class the bindings wrap.
  static void register_engine_class(const internal::EngineClass &engine_class);
  // The editor's list of the classes the library uses.
  static void classes_used(gdx_ptr packed_string_array);

  // The class map, for the bindings' own use.
  static ClassInfo *find_class(const StringName &name);

 private:
  static void register_class_blueprint(const internal::ClassBlueprint &blueprint, bool is_virtual, bool is_exposed,
                                  bool is_runtime);
  static void initialize_class(const ClassInfo &info);
};

}  // namespace godot

// Declares a class of this library. Its binding step is `static void
// _bind_methods()`, run once per load.
#define GDCLASS(m_class, m_inherits)                                                    \
  friend class ::godot::ClassDB;                                                        \
                                                                                        \
 public:                                                                                \
  using parent_type = m_inherits;                                                       \
  static constexpr const char *_class_text = #m_class;                                  \
  static const ::godot::StringName &get_class_static() {                                \
    static const ::godot::StringName name = ::godot::StringName::from_utf32_latin1(_class_text); \
    return name;                                                                        \
  }                                                                                     \
  bool _is_extension_class() const override { return true; }                            \
  void _notificationv(int32_t, bool) override {}                                        \
                                                                                        \
 private:                                                                               \
  static inline bool _methods_bound = false;                                            \
                                                                                        \
 public:
