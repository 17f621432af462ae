/*
 * Holds the parts of a method binding that don't depend on the bound signature. The engine enters
 * through call_entry or ptrcall_entry with the MethodBind as user data, and a virtual call leads
 * on to the typed subclass. On the variant path that subclass comes back to collect_arguments for
 * its argument array; the pointer path skips it, so defaults play no part there.
 */
#include "method_bind.hpp"

#include <new>

#include "interface.hpp"

namespace godot {

MethodBind::~MethodBind() {
  if (argument_types) memdelete_arr(argument_types);
}

// Calls the pure virtual argument_type_for_list, so it must run from the derived constructor or
// later, not from MethodBind's own. With count = 2, elements 0, 1, 2 hold positions -1, 0, 1.
void MethodBind::build_argument_type_list(int count) {
  argument_count = count;
  if (argument_types) memdelete_arr(argument_types);
  argument_types = nullptr;
  if (count + 1 == 0) return;
  argument_types = memnew_arr_template<gdx_variant_type>(count + 1);
  for (int k = 0; k <= count; k++) argument_types[k] = argument_type_for_list(k - 1);
}

void MethodBind::set_argument_names(const Vector<StringName> &names) {
  argument_names.clear();
  for (const StringName &n : names) argument_names.push_back(n);
}

void MethodBind::set_default_arguments(const gdx_cptr *defaults, int count) {
  default_arguments.clear();
  for (int i = 0; i < count; i++)
    default_arguments.emplace_back(*static_cast<const Variant *>(defaults[i]));
}

PropertyInfo MethodBind::get_argument_info(int position) const {
  PropertyInfo info = unnamed_argument_info(position);
  if (position >= 0) {
    StringName arg_name;
    if (uint32_t(position) < argument_names.size()) arg_name = argument_names[uint32_t(position)];
    info.name = arg_name;
  }
  return info;
}

bool MethodBind::collect_arguments(const gdx_cptr *args, gdx_int count, Variant *out, int needed,
                                   gdx_call_error &error) const {
  int32_t given = int32_t(count);  // the engine's count, taken in 32 bits
  int32_t defaults = int32_t(default_arguments.size());
  if (given < 0) given = 0;
  if (given + defaults < needed) {
    error.error = GDX_CALL_TOO_FEW_ARGUMENTS;
    error.expected = needed;
    return false;
  }
  for (int i = 0; i < needed; i++) {
    // Defaults belong to the last parameters: with 3 needed, 1 given and 2 defaults, i = 1 takes
    // default 0 and i = 2 default 1. Surplus arguments are ignored.
    const Variant *from = i < given ? static_cast<const Variant *>(args[i])
                                    : &default_arguments[uint32_t(defaults - (needed - i))];
    // `out` is raw storage; the caller destroys these copies, and only after a true return.
    new (&out[i]) Variant(*from);
  }
  error.error = GDX_CALL_OK;
  return true;
}

void MethodBind::call_entry(void *method, gdx_instance instance, const gdx_cptr *args, gdx_int count,
                            gdx_ptr result, gdx_call_error *error) {
  const Variant ret = static_cast<const MethodBind *>(method)->call(instance, args, count, *error);
  gdx::variant_new_copy(result, ret._native_ptr());
}

void MethodBind::ptrcall_entry(void *method, gdx_instance instance, const gdx_cptr *args,
                               gdx_ptr result) {
  static_cast<const MethodBind *>(method)->ptrcall(instance, args, result);
}

namespace internal {

gdx_variant_type signature_type(const Signature &s, int position) {
  // Past the last argument this gives the result's type, whereas signature_metadata gives
  // GDX_META_NONE.
  return position >= 0 && position < s.argument_count ? s.types[position + 1] : s.types[0];
}

gdx_arg_metadata signature_metadata(const Signature &s, int position) {
  if (position < 0) return s.metadata[0];
  return position < s.argument_count ? s.metadata[position + 1] : GDX_META_NONE;
}

PropertyInfo signature_info(const Signature &s, int position) {
  PropertyInfo info;
  info.type = signature_type(s, position);
  return info;
}

}  // namespace internal
}  // namespace godot
