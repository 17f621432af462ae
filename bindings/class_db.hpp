// ClassDB: the classes this library registers, their methods, and the
// instance-binding callbacks of every class the bindings know.
#pragma once

#include <cstdint>

#include "class_callbacks.hpp"
#include "engine_class_queue.hpp"
#include "gdx_interface.h"
#include "method_bind.hpp"
#include "object.hpp"
#include "string_name.hpp"
#include "vector.hpp"

namespace godot {

namespace internal {
// What registration needs of a class, all of it from the type:
// register_class<T> fills it in, and register_class_blueprint, written once
// for every class, registers from it.
struct ClassBlueprint {
  const StringName &(*name)();
  const StringName &(*parent_name)();
  const char *name_text;
  gdx_object (*create_instance)(void *, gdx_bool notify);
  void (*bind_methods)();
  bool *methods_bound;
};
}  // namespace internal

class ClassDB {
 public:
  struct VirtualMethod {
    gdx_virtual_fn function;
    // Compared along with the name during lookup, so the engine gets a function only for the
    // signature hash it asked for.
    uint32_t hash;
  };
  // Released in the reverse of this order: the tables from the last to the
  // first, then the parent name, then the name.
  struct ClassInfo {
    StringName name;
    StringName parent_name;
    // Only a starting value: registration overwrites it with the current level.
    int32_t level = GDX_LEVEL_SCENE;
    // Owns its MethodBinds: they are deleted together with the record when the level goes down.
    Vector<KeyValue<StringName, MethodBind *>> method_map;
    Vector<StringName> signal_names;
    Vector<KeyValue<StringName, VirtualMethod>> virtual_methods;
    Vector<StringName> property_names;
    Vector<StringName> constant_names;
    // Borrowed from the parent's record, and null when the parent is not registered by this
    // library.
    const ClassInfo *parent_ptr = nullptr;
  };
  struct BindingEntry {
    StringName name;
    const gdx_binding_callbacks *callbacks;
    const char *text;  // for reports
  };

  // No abstract classes here: the creation record tells the engine that no
  // class is.
  template <class T>
  static void register_class(bool is_virtual = false, bool is_exposed = true, bool is_runtime = false) {
    static const internal::ClassBlueprint blueprint = {
        &T::get_class_static, &T::parent_type::get_class_static, T::_class_text,
        &class_callbacks::create_instance<T>, &T::_bind_methods, &T::_methods_bound};
    register_class_blueprint(blueprint, is_virtual, is_exposed, is_runtime);
  }

  // Binds without default arguments. The result is null when the method was refused, for instance
  // as a duplicate.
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
  // Unregisters the level's classes, the last registered first.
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
