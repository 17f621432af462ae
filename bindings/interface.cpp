/*
 * Defines the engine entry points the rest of the library calls through and fills them in two
 * passes. load_gdextension_interface looks up functions by name; load_builtins then uses those
 * functions to fetch constructors, destructors, operators and methods, so it must run second.
 * print_error has to be set before either pass, since a failed fetch is reported through it. Both
 * passes return false at the first gap and leave what they already stored in place.
 */
#include "interface.hpp"

#include "error_macros.hpp"
#include "format.hpp"
#include "string_name.hpp"

namespace godot {
namespace gdx {

gdx_fn_print_error print_error = nullptr;
gdx_fn_get_godot_version2 get_godot_version2 = nullptr;
#define GDX_DEFINE_FN(m_name) gdx_fn_##m_name m_name = nullptr;
GDX_INTERFACE_FUNCTIONS(GDX_DEFINE_FN)
#undef GDX_DEFINE_FN

gdx_lookup_fn lookup = nullptr;
gdx_library token = nullptr;
Builtins builtins = {};

[[gnu::cold]] [[gnu::noinline]] static bool report_missing(const char *name) {
  // format_text cuts the text to this buffer, so an overlong name shortens the report.
  char text[160];
  internal::format_text(text, sizeof(text), "Unable to load GDExtension interface function {0}()", {name});
  print_error(text, "load_gdextension_interface", __FILE__, __LINE__, false);
  return false;
}

bool load_gdextension_interface(gdx_lookup_fn p_lookup) {
// The return sits inside the expansion, so the first null lookup leaves load_gdextension_interface
// itself and later entries stay unfetched.
#define GDX_LOAD_FN(m_name)                                                 \
  m_name = reinterpret_cast<gdx_fn_##m_name>(p_lookup(#m_name));            \
  if (!m_name) return report_missing(#m_name);
  GDX_INTERFACE_FUNCTIONS(GDX_LOAD_FN)
#undef GDX_LOAD_FN
  return true;
}

// PackedStringArray.push_back(String) -> bool
static constexpr gdx_int PUSH_BACK_HASH = 816187996;

[[gnu::cold]] [[gnu::noinline]] static bool report_missing_builtin(const char *name) {
  char text[160];
  internal::format_text(text, sizeof(text), "Unable to load GDExtension builtin {0}", {name});
  print_error(text, "load_builtins", __FILE__, __LINE__, false);
  return false;
}

// Each is checked once, here: the library calls through them later, in the
// middle of callbacks that have no way to report.
template <class F>
static bool have(F &slot, F fetched, const char *name) {
  // Stored before the test, so a failed fetch leaves null in the slot.
  slot = fetched;
  return slot || report_missing_builtin(name);
}

bool load_builtins() {
  static const char *const name_ctors[3] = {"StringName()", "StringName(StringName)", "StringName(String)"};
  static const char *const string_ctors[3] = {"String()", "String(String)", "String(StringName)"};
  // The index is the engine's constructor number and must match the order of both name tables: i =
  // 2 fetches StringName(String) and String(StringName).
  for (int32_t i = 0; i < 3; i++)
    if (!have(builtins.string_name_ctor[i], variant_get_ptr_constructor(GDX_TYPE_STRING_NAME, i), name_ctors[i]) ||
        !have(builtins.string_ctor[i], variant_get_ptr_constructor(GDX_TYPE_STRING, i), string_ctors[i]))
      return false;
  // The || chain stops at the first failure, so one missing builtin gives one report.
  if (!have(builtins.string_name_dtor, variant_get_ptr_destructor(GDX_TYPE_STRING_NAME), "~StringName") ||
      !have(builtins.string_dtor, variant_get_ptr_destructor(GDX_TYPE_STRING), "~String") ||
      !have(builtins.string_add, variant_get_ptr_operator_evaluator(GDX_OP_ADD, GDX_TYPE_STRING, GDX_TYPE_STRING),
            "String + String") ||
      !have(builtins.variant_from_int, get_variant_from_type_constructor(GDX_TYPE_INT), "Variant(int)") ||
      !have(builtins.variant_to_int, get_variant_to_type_constructor(GDX_TYPE_INT), "int(Variant)"))
    return false;
  // Looking these two up takes a name each, which the checks above make safe
  // to make and release.
  StringName num_int64("num_int64");
  if (!have(builtins.string_num_int64,
            variant_get_ptr_builtin_method(GDX_TYPE_STRING, num_int64._native_ptr(), GDX_HASH_STRING_NUM_INT64),
            "String.num_int64"))
    return false;
  StringName push_back("push_back");
  return have(builtins.packed_string_array_push_back,
              variant_get_ptr_builtin_method(GDX_TYPE_PACKED_STRING_ARRAY, push_back._native_ptr(), PUSH_BACK_HASH),
              "PackedStringArray.push_back");
}

}  // namespace gdx
}  // namespace godot
