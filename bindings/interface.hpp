// The engine's interface functions, as loaded at initialization.
#pragma once

#include "gdx_interface.h"

namespace godot {
namespace gdx {

extern gdx_fn_print_error print_error;
extern gdx_fn_get_godot_version2 get_godot_version2;
#define GDX_DECLARE_FN(m_name) extern gdx_fn_##m_name m_name;
GDX_INTERFACE_FUNCTIONS(GDX_DECLARE_FN)
#undef GDX_DECLARE_FN

extern gdx_lookup_fn lookup;
extern gdx_library token;

// Built-in type operations fetched once the interface is loaded.
struct Builtins {
  gdx_ptr_constructor string_name_ctor[3];  // empty, copy, from String
  gdx_ptr_destructor string_name_dtor;
  gdx_ptr_constructor string_ctor[3];       // empty, copy, from StringName
  gdx_ptr_destructor string_dtor;
  gdx_ptr_operator string_add;
  gdx_ptr_builtin_method string_num_int64;
  gdx_ptr_builtin_method packed_string_array_push_back;
  gdx_from_type_fn variant_from_int;
  gdx_to_type_fn variant_to_int;
};
extern Builtins builtins;

// Builds `dest` with a builtin constructor that takes one argument.
inline void construct_from(gdx_ptr_constructor ctor, gdx_ptr dest, gdx_cptr from) {
  gdx_cptr args[1] = {from};
  ctor(dest, args);
}

// Loads every function of GDX_INTERFACE_FUNCTIONS; reports and stops at the
// first one the engine lacks.
bool load_gdextension_interface(gdx_lookup_fn lookup);
// Fetches the builtins; reports and stops at the first one the engine lacks.
bool load_builtins();

}  // namespace gdx
}  // namespace godot
