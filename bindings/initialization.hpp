// The initialization object behind an extension's entry point, and the level
// callbacks the engine drives.
#pragma once

#include "gdx_interface.h"

namespace godot {

enum ModuleInitializationLevel : int32_t {
  MODULE_INITIALIZATION_LEVEL_CORE = GDX_LEVEL_CORE,
  MODULE_INITIALIZATION_LEVEL_SERVERS = GDX_LEVEL_SERVERS,
  MODULE_INITIALIZATION_LEVEL_SCENE = GDX_LEVEL_SCENE,
  MODULE_INITIALIZATION_LEVEL_EDITOR = GDX_LEVEL_EDITOR,
  MODULE_INITIALIZATION_LEVEL_MAX = GDX_LEVEL_MAX,
};

class GDExtensionBinding {
 public:
  using Callback = void (*)(ModuleInitializationLevel level);

  // The module callbacks record: the module initializer and terminator and
  // the minimum level an entry call registers; one per entry call, kept
  // until unload. The engine gets it back as the level callbacks' userdata.
  struct ModuleCallbacks {
    int32_t minimum_initialization_level;
    Callback init_callback;
    Callback terminate_callback;
    gdx_main_loop_callbacks main_loop_callbacks;
    ModuleCallbacks *next;  // the list of records
  };

  static bool init(gdx_lookup_fn lookup, gdx_library token, ModuleCallbacks *callbacks, gdx_init_record *r_init);
  static void initialize_level(void *userdata, gdx_init_level level);
  static void deinitialize_level(void *userdata, gdx_init_level level);

  class InitObject {
    gdx_lookup_fn lookup;
    gdx_library token;
    gdx_init_record *init_record;
    ModuleCallbacks *module_callbacks;

   public:
    InitObject(gdx_lookup_fn p_lookup, gdx_library p_token, gdx_init_record *r_init);
    // Each does nothing when the record could not be made; init() then refuses.
    void register_initializer(Callback callback) {
      if (module_callbacks) module_callbacks->init_callback = callback;
    }
    void register_terminator(Callback callback) {
      if (module_callbacks) module_callbacks->terminate_callback = callback;
    }
    void set_minimum_library_initialization_level(ModuleInitializationLevel level) {
      if (module_callbacks) module_callbacks->minimum_initialization_level = level;
    }
    bool init() const { return GDExtensionBinding::init(lookup, token, module_callbacks, init_record); }
  };
};

}  // namespace godot
