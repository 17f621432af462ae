#include "initialization.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "class_db.hpp"
#include "error_macros.hpp"
#include "format.hpp"
#include "interface.hpp"

namespace godot {

static int32_t level_init_counts[MODULE_INITIALIZATION_LEVEL_MAX] = {};
static bool initialized = false;

// Module callbacks records outlive the entry call that made them; the engine
// allocator isn't known yet when they are made, so they come from the heap.
namespace {
struct ModuleCallbacksList {
  GDExtensionBinding::ModuleCallbacks *head = nullptr;
  ~ModuleCallbacksList() {
    while (head) {
      GDExtensionBinding::ModuleCallbacks *next = head->next;
      free(head);
      head = next;
    }
  }
};
ModuleCallbacksList module_callbacks_list;
}  // namespace

GDExtensionBinding::InitObject::InitObject(gdx_lookup_fn p_lookup, gdx_library p_token,
                                           gdx_init_record *r_init)
    : lookup(p_lookup), token(p_token), init_record(r_init) {
  // Without a record, the setters do nothing and init() refuses the load.
  module_callbacks = static_cast<ModuleCallbacks *>(calloc(1, sizeof(ModuleCallbacks)));
  if (!module_callbacks) return;
  module_callbacks->next = module_callbacks_list.head;
  module_callbacks_list.head = module_callbacks;
}

static void fill_init_record(GDExtensionBinding::ModuleCallbacks *callbacks, gdx_init_record *r_init) {
  r_init->minimum_level = callbacks->minimum_initialization_level;
  r_init->userdata = callbacks;
  r_init->initialize = &GDExtensionBinding::initialize_level;
  r_init->deinitialize = &GDExtensionBinding::deinitialize_level;
}

// Engine 4.0 passed its interface record where the lookup function goes now;
// the record opens with its version, 4 and 0.
static bool is_interface_4_0(gdx_lookup_fn lookup) {
  const void *p = reinterpret_cast<const void *>(lookup);
  if (reinterpret_cast<uintptr_t>(p) % 8) return false;
  uint32_t words[2];
  memcpy(words, p, sizeof(words));
  return words[0] == 4 && words[1] == 0;
}

[[gnu::cold]] static bool refuse_4_0(gdx_lookup_fn lookup) {
  const auto *legacy = reinterpret_cast<const gdx_interface_4_0 *>(reinterpret_cast<const void *>(lookup));
  legacy->print_error("Cannot load a GDExtension built for Godot 4.1+ in Godot 4.0.", "init", __FILE__,
                      __LINE__, false);
  return false;
}

[[gnu::cold]] static bool refuse(const char *description, int line) {
  gdx::print_error(description, "init", __FILE__, line, false);
  return false;
}

// An engine without print_error still gets its report, where a user sees it.
[[gnu::cold]] static bool refuse_on_stdout(const char *text) {
  fputs("ERROR: ", stdout);
  fputs(text, stdout);
  fputs("\n", stdout);
  fflush(stdout);
  return false;
}

// No record to load with: the printer is not loaded yet either, so it is
// looked up for this one report.
[[gnu::cold]] static bool refuse_without_record(gdx_lookup_fn lookup) {
  if (is_interface_4_0(lookup)) return refuse_4_0(lookup);
  static const char text[] = "Out of memory: no room for the module callbacks record.";
  auto print = reinterpret_cast<gdx_fn_print_error>(lookup("print_error"));
  if (!print) return refuse_on_stdout(text);
  print(text, "init", __FILE__, __LINE__, false);
  return false;
}

bool GDExtensionBinding::init(gdx_lookup_fn lookup, gdx_library token, ModuleCallbacks *callbacks,
                              gdx_init_record *r_init) {
  if (!callbacks) return refuse_without_record(lookup);
  if (!callbacks->init_callback) return false;
  if (initialized) {
    fill_init_record(callbacks, r_init);
    return true;
  }
  if (is_interface_4_0(lookup)) return refuse_4_0(lookup);

  gdx::print_error = reinterpret_cast<gdx_fn_print_error>(lookup("print_error"));
  if (!gdx::print_error) return refuse_on_stdout("Unable to load GDExtension interface function print_error().");
  gdx::lookup = lookup;
  gdx::token = token;

  gdx::get_godot_version2 = reinterpret_cast<gdx_fn_get_godot_version2>(lookup("get_godot_version2"));
  if (!gdx::get_godot_version2)
    return refuse("Unable to load GDExtension interface function get_godot_version2()", __LINE__);
  gdx_version version = {};
  gdx::get_godot_version2(&version);
  if (!(version.major > 4 || (version.major == 4 && version.minor >= 7))) {
    char text[160], major[24], minor[24], patch[24];
    internal::format_text(
        text, sizeof(text),
        "Cannot load a GDExtension built for Godot {0}.{1}.{2} using an older version of Godot ({3}.{4}.{5}).",
        {"4", "7", "0", internal::decimal(major, version.major), internal::decimal(minor, version.minor),
         internal::decimal(patch, version.patch)});
    return refuse(text, __LINE__);
  }
  if (!gdx::load_gdextension_interface(lookup)) return false;
  // Before the record is filled, so that a refusal leaves it as it came.
  if (!gdx::load_builtins()) return false;

  fill_init_record(callbacks, r_init);
  internal::run_engine_class_queue(&ClassDB::register_engine_class);
  initialized = true;
  return true;
}

static bool level_in_range(int32_t level) { return level >= 0 && level < MODULE_INITIALIZATION_LEVEL_MAX; }

// The orders these two rest on: the level is set before the module
// initializer runs, so that every class it registers takes that level as
// its own and goes at that level's down; the module terminator runs before
// the level's classes are unregistered, so that it still finds them.
void GDExtensionBinding::initialize_level(void *userdata, gdx_init_level p_level) {
  ERR_FAIL_COND(!level_in_range(p_level));
  ClassDB::set_current_level(p_level);
  auto *callbacks = static_cast<ModuleCallbacks *>(userdata);
  if (callbacks->init_callback) callbacks->init_callback(ModuleInitializationLevel(p_level));
  // The module initializer registers the level's classes: nothing more to set up.
  level_init_counts[p_level]++;
  const gdx_main_loop_callbacks &loop = callbacks->main_loop_callbacks;
  if (p_level == GDX_LEVEL_CORE && (loop.startup || loop.shutdown || loop.frame))
    gdx::register_main_loop_callbacks(gdx::token, &loop);
  if (p_level == GDX_LEVEL_EDITOR)
    gdx::editor_register_get_classes_used_callback(gdx::token, &ClassDB::classes_used);
}

void GDExtensionBinding::deinitialize_level(void *userdata, gdx_init_level p_level) {
  ERR_FAIL_COND(!level_in_range(p_level));
  // A level that is not up (never brought up, or taken down as often as it
  // came up) is refused: a count below zero would never reach zero again,
  // and the level's classes would stay registered until unload.
  ERR_FAIL_COND(level_init_counts[p_level] == 0);
  ClassDB::set_current_level(p_level);
  auto *callbacks = static_cast<ModuleCallbacks *>(userdata);
  if (callbacks->terminate_callback) callbacks->terminate_callback(ModuleInitializationLevel(p_level));
  level_init_counts[p_level]--;
  // No editor plugins and no singleton bindings are kept, so there is nothing
  // else to undo at levels 3 and 0.
  if (level_init_counts[p_level] == 0) ClassDB::deinitialize(p_level);
}

}  // namespace godot
