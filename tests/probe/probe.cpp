// A second library on the same bindings and the same QuendrixSpike, whose
// entry points drive what the real library never does: the binding step run
// before its class exists or twice, names the class cannot take, a module
// callbacks record without an initializer or with no room for it, an object
// made without binding callbacks, and first use of a class name, which the
// test makes from many threads at once.
//
// Every symbol the tests look up is marked PROBE_EXPORT, and that mark is
// what exports it: on Windows as a DLL export, elsewhere as a default-
// visibility symbol that the version script (probe.map) lets out.
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The engine-class headers first, and RefCounted before ClassDB: whichever
// unit's initializers run first, the engine classes keep their own order.
#include "ref_counted.hpp"
#include "class_db_singleton.hpp"

#include "initialization.hpp"
#include "interface.hpp"
#include "probe_record.h"
#include "quendrix_spike.hpp"

#ifdef _WIN32
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace godot;

namespace godot {

class ProbeVirtual : public RefCounted {
  GDCLASS(ProbeVirtual, RefCounted)
 public:
  int ping(int value) const { return value; }
  static void _bind_methods() {
    // A virtual method of the same name, as a class with virtuals would have.
    ClassDB::find_class(get_class_static())
        ->virtual_methods.emplace_back(KeyValue<StringName, ClassDB::VirtualMethod>{StringName("ping"), {nullptr, 0}});
    ClassDB::bind_method(D_METHOD("ping", "value"), &ProbeVirtual::ping);
  }
};

class ProbeArgs : public RefCounted {
  GDCLASS(ProbeArgs, RefCounted)
 public:
  int ping(int value) const { return value; }
  static void _bind_methods() { ClassDB::bind_method(D_METHOD("ping", "value", "extra"), &ProbeArgs::ping); }
};

class ProbeRace : public RefCounted {
  GDCLASS(ProbeRace, RefCounted)
 public:
  static void _bind_methods() {}
};

}  // namespace godot

// One class per level, to see each level take only its own classes away.
#define PROBE_LEVEL_CLASS(m_class)            \
  namespace godot {                           \
  class m_class : public RefCounted {         \
    GDCLASS(m_class, RefCounted)              \
   public:                                    \
    static void _bind_methods() {}            \
  };                                          \
  }
PROBE_LEVEL_CLASS(ProbeServers)
PROBE_LEVEL_CLASS(ProbeScene)
PROBE_LEVEL_CLASS(ProbeEditor)

enum Scenario { MISSING_CLASS, DUPLICATE, VIRTUAL, ARGUMENTS, RACE, LEVELS };
static Scenario scenario;
// What the module callbacks saw: calls by kind, and whether QuendrixSpike
// was still registered when the terminator ran at the scene level.
static int initializer_calls, terminator_calls;
static int terminator_saw_class = -1;

static void initialize(ModuleInitializationLevel level) {
  initializer_calls++;
  if (scenario == LEVELS) {
    if (level == MODULE_INITIALIZATION_LEVEL_SERVERS) ClassDB::register_class<ProbeServers>();
    if (level == MODULE_INITIALIZATION_LEVEL_SCENE) ClassDB::register_class<ProbeScene>();
    if (level == MODULE_INITIALIZATION_LEVEL_SCENE) ClassDB::register_class<QuendrixSpike>();
    if (level == MODULE_INITIALIZATION_LEVEL_EDITOR) ClassDB::register_class<ProbeEditor>();
    return;
  }
  if (level != MODULE_INITIALIZATION_LEVEL_SCENE) return;
  switch (scenario) {
    case MISSING_CLASS:
      QuendrixSpike::_bind_methods();
      ClassDB::register_class<QuendrixSpike>();
      break;
    case DUPLICATE:
      ClassDB::register_class<QuendrixSpike>();
      QuendrixSpike::_bind_methods();
      break;
    case VIRTUAL:
      ClassDB::register_class<ProbeVirtual>();
      break;
    case ARGUMENTS:
      ClassDB::register_class<ProbeArgs>();
      break;
    case RACE:
      // Nothing may use ProbeRace's name before the test's threads do.
      break;
    case LEVELS:
      break;
  }
}

static void terminate(ModuleInitializationLevel level) {
  terminator_calls++;
  if (level == MODULE_INITIALIZATION_LEVEL_SCENE)
    terminator_saw_class = ClassDB::find_class(QuendrixSpike::get_class_static()) != nullptr;
}

static gdx_bool start(Scenario s, gdx_lookup_fn lookup, gdx_library token, gdx_init_record *r_init) {
  scenario = s;
  GDExtensionBinding::InitObject init(lookup, token, r_init);
  init.register_initializer(&initialize);
  init.register_terminator(&terminate);
  init.set_minimum_library_initialization_level(MODULE_INITIALIZATION_LEVEL_SCENE);
  return init.init();
}

#define PROBE_ENTRY(m_name, m_scenario)                                                              \
  PROBE_EXPORT gdx_bool m_name(gdx_lookup_fn lookup, gdx_library token, gdx_init_record *r_init) { \
    return start(m_scenario, lookup, token, r_init);                                                 \
  }
PROBE_ENTRY(probe_missing_class, MISSING_CLASS)
PROBE_ENTRY(probe_duplicate, DUPLICATE)
PROBE_ENTRY(probe_virtual, VIRTUAL)
PROBE_ENTRY(probe_arguments, ARGUMENTS)
PROBE_ENTRY(probe_race, RACE)
PROBE_ENTRY(probe_levels, LEVELS)

// The library's next calloc fails: no module callbacks record can be made.
// Only this library's own calls come here: the definition is not exported,
// so it binds them before the C library's.
static bool calloc_fails;
extern "C" void *calloc(size_t count, size_t size) {
  if (calloc_fails) {
    calloc_fails = false;
    return nullptr;
  }
  if (size && count > SIZE_MAX / size) return nullptr;
  void *block = malloc(count * size);
  if (block) memset(block, 0, count * size);
  return block;
}

PROBE_EXPORT gdx_bool probe_without_record(gdx_lookup_fn lookup, gdx_library token, gdx_init_record *r_init) {
  calloc_fails = true;
  return start(LEVELS, lookup, token, r_init);
}

// A module callbacks record that never gets its module initializer.
PROBE_EXPORT gdx_bool probe_without_initializer(gdx_lookup_fn lookup, gdx_library token, gdx_init_record *r_init) {
  GDExtensionBinding::InitObject init(lookup, token, r_init);
  init.register_terminator(&terminate);
  init.set_minimum_library_initialization_level(MODULE_INITIALIZATION_LEVEL_SCENE);
  return init.init();
}

// A list that takes in one of its own elements just as it has to grow.
// 1 when the new last element is the same name as the first.
PROBE_EXPORT int probe_list_takes_its_own_element() {
  Vector<StringName> names;
  for (const char *text : {"a", "b", "c", "d"}) names.push_back(StringName(text));
  names.push_back(names[0]);
  return names.size() == 5 && names[4] == names[0];
}

// The class-name string name, made on the first call. The threads that race
// for it are the test's: an extension starts none of its own.
PROBE_EXPORT const void *probe_race_class_name() {
  return &ProbeRace::get_class_static();
}

// Whether this thread's construction record is empty.
PROBE_EXPORT int probe_construction_record_empty() {
  internal::ConstructionRecord &r = internal::construction_record();
  return !r.class_name && !r.binding_callbacks;
}

// What a method-binding record of ping holds and answers: a fresh one, or
// the one bound under QuendrixSpike. Names land in cells the engine made.

PROBE_EXPORT int probe_record(int bound, int position, ProbeRecord *out, void *name, void *instance_class,
                              void *info_name) {
  MethodBind *bind = nullptr;
  if (bound) {
    ClassDB::ClassInfo *type = ClassDB::find_class(QuendrixSpike::get_class_static());
    if (!type || type->method_map.empty()) return 0;
    bind = type->method_map[0].value;
  } else {
    bind = create_method_bind(&QuendrixSpike::ping);
  }
  out->flags = bind->get_method_flags();
  out->argument_count = bind->get_argument_count();
  out->is_static = bind->is_static();
  out->is_const = bind->is_const();
  out->has_return = bind->has_return();
  out->is_vararg = bind->is_vararg();
  out->argument_names = bind->get_argument_names().size();
  out->argument_types[0] = bind->get_argument_type(-1);
  out->argument_types[1] = bind->get_argument_type(0);
  out->default_arguments = bind->get_default_arguments().size();
  out->type_at = bind->argument_type_for_list(position);
  out->metadata_at = bind->get_argument_metadata(position);
  *static_cast<StringName *>(name) = bind->get_name();
  *static_cast<StringName *>(instance_class) = bind->get_instance_class();
  *static_cast<StringName *>(info_name) = bind->get_argument_info(position).name;
  if (!bound) memdelete(bind);
  return 1;
}

// The library-side wrapper of an engine object, as the bindings find it:
// the binding the object carries for this library, made through the
// wrapper class's callbacks when it has none yet.
static Wrapped *wrapper_of(gdx_object object) {
  return static_cast<Wrapped *>(gdx::object_get_instance_binding(
      object, gdx::token, &internal::engine_binding_callbacks<RefCounted>));
}

PROBE_EXPORT gdx_object probe_new_refcounted() {
  return gdx::classdb_construct_object3(RefCounted::get_class_static()._native_ptr());
}

// 1 or 0: the wrapper's answer to the extension-class query; -1: no wrapper.
// Sends it each notification first: none may change anything.
PROBE_EXPORT int probe_is_extension_class(gdx_object object) {
  Wrapped *w = wrapper_of(object);
  if (!w) return -1;
  for (int32_t what : {0, 1, 13, -1})
    for (bool reversed : {false, true}) w->_notificationv(what, reversed);
  return w->_is_extension_class();
}

// What the module callbacks saw, by the kinds of probe_record.h.
PROBE_EXPORT int probe_module_calls(ProbeModuleCalls kind) {
  switch (kind) {
    case PROBE_INITIALIZER_CALLS:
      return initializer_calls;
    case PROBE_TERMINATOR_CALLS:
      return terminator_calls;
    case PROBE_TERMINATOR_SAW_CLASS:
      return terminator_saw_class;
  }
  return -1;
}

// An engine-class wrapper built the way no create-instance callback built
// it, so no binding callbacks wait for it: the bindings stop, fatally.
PROBE_EXPORT void probe_object_without_callbacks() { memnew(RefCounted); }
