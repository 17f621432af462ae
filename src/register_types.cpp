// The library's entry point and its module initializer and terminator.
#include "initialization.hpp"
#include "quendrix_spike.hpp"

using namespace godot;

static void initialize_module(ModuleInitializationLevel level) {
  // The engine calls this for every level it brings up, so without the check the class would be
  // registered again at each one.
  if (level != MODULE_INITIALIZATION_LEVEL_SCENE) return;
  ClassDB::register_class<QuendrixSpike>(false, true, false);
}

// Nothing of the module's own to undo: at each level, the bindings
// unregister the level's classes once this returns.
static void uninitialize_module(ModuleInitializationLevel) {}

extern "C" __attribute__((visibility("default"))) gdx_bool
quendrix_init(gdx_lookup_fn lookup, gdx_library token, gdx_init_record *r_init) {
  GDExtensionBinding::InitObject init_obj(lookup, token, r_init);
  init_obj.register_initializer(&initialize_module);
  init_obj.register_terminator(&uninitialize_module);
  // Levels below scene have nothing to set up, so the engine need not start the library before it.
  init_obj.set_minimum_library_initialization_level(MODULE_INITIALIZATION_LEVEL_SCENE);
  return init_obj.init();
}
