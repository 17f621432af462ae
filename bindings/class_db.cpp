/*
 * Keeps the library's classes and bound methods in tables and mirrors them to the engine.
 * Registration stores a class, hands the engine its creation record, then runs the class's binding
 * step, which sends methods through bind_methodfi to the engine one at a time. The engine comes
 * back through get_virtual_func, which finds the class by the name given as user data. A parent
 * from this library must be registered before its children, since the link to it is looked up
 * once. Deinitialization undoes one level and frees what the tables own.
 */
#include "class_db.hpp"

#include "error_macros.hpp"
#include "format.hpp"
#include "interface.hpp"

namespace godot {

using ClassInfo = ClassDB::ClassInfo;

// The three tables live from load to unload. Constant-initialized: they are
// empty before any static initializer of the library runs.
static Vector<KeyValue<StringName, ClassInfo *>> classes;
static Vector<ClassDB::BindingEntry> binding_callbacks;
static Vector<StringName> class_register_order;
static int32_t current_level = GDX_LEVEL_CORE;

void ClassDB::set_current_level(int32_t level) { current_level = level; }

// A linear scan that gives null when the key is absent. The pointer leads into the table's
// storage, so it must not be kept across an insertion or removal. The cast gives both returns the
// same deduced type.
template <class Table>
static auto *find_entry(Table &table, const StringName &key) {
  for (auto &entry : table)
    if (entry.key == key) return &entry;
  return static_cast<decltype(&*table.begin())>(nullptr);
}

// Each ClassInfo is allocated on its own, so the pointer stays good when the class map grows or
// shifts. parent_ptr relies on that.
ClassInfo *ClassDB::find_class(const StringName &name) {
  auto *entry = find_entry(classes, name);
  return entry ? entry->value : nullptr;
}

static ClassInfo &class_insert_or_get(const StringName &name) {
  if (ClassInfo *found = ClassDB::find_class(name)) return *found;
  return *classes.emplace_back(KeyValue<StringName, ClassInfo *>{name, memnew(ClassInfo)}).value;
}

static const char *text_of(const StringName &name) {
  for (const ClassDB::BindingEntry &entry : binding_callbacks)
    if (entry.name == name) return entry.text;
  return "";
}

// A name already present is updated in place, so registering a class again does not make
// classes_used list it twice.
void ClassDB::set_binding_callbacks(const StringName &name, const gdx_binding_callbacks *callbacks,
                                    const char *text) {
  for (BindingEntry &entry : binding_callbacks)
    if (entry.name == name) {
      entry.callbacks = callbacks;
      entry.text = text;
      return;
    }
  binding_callbacks.emplace_back(BindingEntry{name, callbacks, text});
}

// Engine classes enter the binding table only, so find_class gives null for them.
void ClassDB::register_engine_class(const internal::EngineClass &engine_class) {
  set_binding_callbacks(engine_class.name(), engine_class.binding_callbacks, engine_class.text);
}

template <class T>
static void assign_table(Vector<T> &to, const Vector<T> &from) {
  // The two tables must be different objects: clearing first would empty the source as well.
  to.clear();
  for (const T &e : from) to.push_back(e);
}

// Copies into the existing record and does not replace it, so the parent_ptr of a child registered
// earlier still leads to it. On a first registration the tables in `made` are empty, and the
// binding step later fills the stored record's method map.
static void store_class(ClassInfo &stored, const ClassInfo &made) {
  stored.name = made.name;
  stored.parent_name = made.parent_name;
  stored.level = made.level;
  // A class registered again before it went keeps the method bindings it
  // owns: the engine still holds them as its methods' user data, and the
  // binding step, run once per load, would not make them again.
  if (stored.method_map.empty()) assign_table(stored.method_map, made.method_map);
  assign_table(stored.signal_names, made.signal_names);
  assign_table(stored.virtual_methods, made.virtual_methods);
  assign_table(stored.property_names, made.property_names);
  assign_table(stored.constant_names, made.constant_names);
  stored.parent_ptr = made.parent_ptr;
}

void ClassDB::register_class_blueprint(const internal::ClassBlueprint &blueprint, bool is_virtual, bool is_exposed,
                                       bool is_runtime) {
  const StringName &name = blueprint.name();
  set_binding_callbacks(name, &class_callbacks::extension_binding_callbacks, blueprint.name_text);
  // The new record; released when registration returns.
  ClassInfo made;
  made.name = name;
  made.parent_name = blueprint.parent_name();
  made.level = current_level;
  // Null when the parent is an engine class, which is where the walk in get_virtual_func ends.
  made.parent_ptr = find_class(made.parent_name);
  // Into the class map before the engine has the class: it may call
  // get_virtual from then on, and get_virtual_func finds the class there, as
  // bind_methodfi does in the binding step, run once the engine has it.
  store_class(class_insert_or_get(name), made);
  class_register_order.push_back(name);

  gdx_class_info info = {};
  info.is_virtual = is_virtual;
  info.is_abstract = false;
  info.is_exposed = is_exposed;
  info.is_runtime = is_runtime;
  info.set = &class_callbacks::set;
  info.get = &class_callbacks::get;
  info.get_property_list = &class_callbacks::get_property_list;
  info.free_property_list = &class_callbacks::free_property_list;
  info.property_can_revert = &class_callbacks::property_can_revert;
  info.property_get_revert = &class_callbacks::property_get_revert;
  info.validate_property = &class_callbacks::validate_property;
  info.notification = &class_callbacks::notification;
  info.to_string = &class_callbacks::to_string;
  info.create_instance = blueprint.create_instance;
  info.free_instance = &class_callbacks::free_instance;
  info.recreate_instance = &class_callbacks::recreate_instance;
  info.get_virtual = &ClassDB::get_virtual_func;
  // This is the class's static name, not made.name: get_virtual_func reads the pointer long after
  // this function has returned and `made` is gone.
  info.class_userdata = const_cast<StringName *>(&name);
  gdx::classdb_register_extension_class6(gdx::token, made.name._native_ptr(),
                                         made.parent_name._native_ptr(), &info);
  // The binding step names the class to the engine with each method, so it can run only after the
  // registration above.
  if (!*blueprint.methods_bound) {
    blueprint.bind_methods();
    *blueprint.methods_bound = true;
  }
}

// ---- bind_methodfi ------------------------------------------------------------

[[gnu::cold]] [[gnu::noinline]] static MethodBind *refuse_binding(MethodBind *bind, const char *format,
                                                                   const char *method, int line) {
  char message[512];
  // The text is built before the bind is deleted, as the class name is read through it.
  internal::format_text(message, sizeof(message), format, {bind->get_instance_class_text(), method});
  memdelete(bind);
  _err_print_error("bind_methodfi", __FILE__, line, "Method/function failed. Returning: nullptr", message);
  return nullptr;
}

static void register_with_engine(const ClassInfo &type, const MethodBind *bind);

// Takes over `bind`: once accepted, the method map owns it until deinitialize, and each refusal
// frees it and returns null. The checks all come before the map changes, so a refused method
// leaves the class as it was.
MethodBind *ClassDB::bind_methodfi(uint32_t flags, MethodBind *bind, const MethodDefinition &definition,
                                   const gdx_cptr *defaults, int default_count) {
  const char *method = definition.name_text;
  ClassInfo *type = find_class(bind->get_instance_class());
  if (!type) return refuse_binding(bind, "Class '{0}' doesn't exist.", method, __LINE__);
  if (find_entry(type->method_map, definition.name))
    return refuse_binding(bind, "Binding duplicate method: {0}::{1}().", method, __LINE__);
  if (find_entry(type->virtual_methods, definition.name))
    return refuse_binding(bind, "Method '{0}::{1}()' already bound as virtual.", method, __LINE__);
  bind->set_name(definition.name);
  // Fewer names than arguments are accepted, more are refused: a method of two arguments may be
  // given one name but not three.
  if (definition.args.size() > uint32_t(bind->get_argument_count()))
    return refuse_binding(bind, "Method '{0}::{1}()' definition has more arguments than the actual method.",
                          method, __LINE__);
  bind->set_method_flags(flags);
  bind->set_argument_names(definition.args);
  bind->set_default_arguments(defaults, default_count);
  type->method_map.emplace_back(KeyValue<StringName, MethodBind *>{definition.name, bind});
  register_with_engine(*type, bind);
  return bind;
}

// The record and everything it points at live for the one engine call.
static void register_with_engine(const ClassInfo &type, const MethodBind *bind) {
  StringName name = bind->get_name();
  uint32_t count = uint32_t(bind->get_argument_count());
  // Index -1 stands for the return value; the arguments count from 0.
  PropertyInfo return_info = bind->get_argument_info(-1);
  gdx_property_info return_record;
  property_info_to_record(return_info, &return_record);

  Vector<PropertyInfo> arg_infos;
  // This table may grow while it is filled: each new record's address is used before the next is
  // added, and begin() is taken after the last.
  Vector<gdx_property_info> arg_records;
  Vector<gdx_arg_metadata> arg_metadata;
  for (uint32_t i = 0; i < count; i++) {
    arg_infos.emplace_back(bind->get_argument_info(int(i)));
    arg_metadata.push_back(bind->get_argument_metadata(int(i)));
  }
  // The records point into arg_infos, which must not grow from here on: a
  // move of its storage would leave them pointing at freed names.
  for (const PropertyInfo &info : arg_infos) property_info_to_record(info, &arg_records.emplace_back());

  // The pointers lead to the variants the bind itself holds, not to copies.
  const Vector<Variant> &defaults = bind->get_default_arguments();
  Vector<gdx_ptr> default_ptrs;
  for (const Variant &v : defaults) default_ptrs.push_back(v._native_ptr());

  uint32_t flags = bind->get_method_flags();
  // These flags are worked out from the method and added to the engine's record only; the bind
  // keeps the flags it was given. A const method bound as normal goes out as GDX_METHOD_NORMAL |
  // GDX_METHOD_CONST.
  if (bind->is_const()) flags |= GDX_METHOD_CONST;
  if (bind->is_vararg()) flags |= GDX_METHOD_VARARG;
  if (bind->is_static()) flags |= GDX_METHOD_STATIC;

  gdx_method_info info = {};
  info.name = name._native_ptr();
  // The engine holds the bind by address, so the bind must live until its class is unregistered.
  info.method_userdata = const_cast<MethodBind *>(bind);
  info.call = &MethodBind::call_entry;
  info.ptrcall = &MethodBind::ptrcall_entry;
  info.flags = flags;
  info.has_return = bind->has_return();
  info.return_info = &return_record;
  info.return_metadata = bind->get_argument_metadata(-1);
  info.argument_count = count;
  info.arguments = arg_records.begin();
  info.arguments_metadata = arg_metadata.begin();
  info.default_argument_count = defaults.size();
  info.default_arguments = default_ptrs.begin();
  gdx::classdb_register_extension_class_method(gdx::token, type.name._native_ptr(), &info);
}

// ---- virtual methods ------------------------------------------------------------

gdx_virtual_fn ClassDB::get_virtual_func(void *class_userdata, gdx_cptr name, uint32_t hash) {
  const StringName &class_name = *static_cast<const StringName *>(class_userdata);
  const ClassInfo *type = find_class(class_name);
  if (!type) {
    char message[256];
    internal::format_text(message, sizeof(message), "Class '{0}' doesn't exist.", {text_of(class_name)});
    _err_print_error(__func__, __FILE__, __LINE__, "Method/function failed. Returning: nullptr", message);
    return nullptr;
  }
  const StringName &method = *static_cast<const StringName *>(name);
  // The nearest class wins, from the class itself up through its parents. Name and hash must both
  // match, so an entry with the right name and another hash is passed over and the search goes on.
  // Finding nothing gives null without a report.
  for (; type; type = type->parent_ptr)
    for (const auto &entry : type->virtual_methods)
      if (entry.key == method && entry.value.hash == hash) return entry.value.function;
  return nullptr;
}

// ---- levels ---------------------------------------------------------------------

void ClassDB::deinitialize(int32_t level) {
  // Counting down means a removal shifts only names already visited, so none is skipped. With
  // three names i takes 2, 1 and 0; with none the body never runs.
  for (uint32_t i = class_register_order.size(); i-- > 0;) {
    const StringName &name = class_register_order[i];
    auto *entry = find_entry(classes, name);
    if (!entry || entry->value->level != level) continue;
    // The engine drops the class first, since until then it holds the binds freed below as user
    // data.
    gdx::classdb_unregister_extension_class(gdx::token, name._native_ptr());
    for (auto &method : entry->value->method_map) memdelete(method.value);
    memdelete(entry->value);
    // The index comes from the entry's address, so nothing may change the class map between the
    // lookup and this line. `name` refers into the order table and is dead after the removal that
    // follows.
    classes.remove_at(uint32_t(entry - classes.begin()));
    class_register_order.remove_at(i);
  }
}

// Lists engine classes and the library's own alike, as both have binding entries. The strings are
// appended to the caller's array, and the answer in `appended` is not looked at.
void ClassDB::classes_used(gdx_ptr packed_string_array) {
  for (const BindingEntry &entry : binding_callbacks) {
    String name(entry.name);
    gdx_cptr args[1] = {name._native_ptr()};
    gdx_bool appended = false;
    gdx::builtins.packed_string_array_push_back(packed_string_array, args, &appended, 1);
  }
}

}  // namespace godot
