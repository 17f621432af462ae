/*
 * Calls engine methods on the wrapped object through method binds. Each method looks up its bind
 * on first use and keeps it in a static local, so a failed lookup is kept too and reported only
 * once. Calls without a bind do nothing or return an empty value.
 */
#include "object.hpp"

#include "error_macros.hpp"
#include "interface.hpp"

namespace godot {

// Looked up once; an engine without the method is told about it once.
static gdx_method_bind object_method(const char *method, gdx_int hash) {
  // The method's name also stands as the function in the report, which shows which lookup failed.
  StringName name(method);
  gdx_method_bind bind =
      gdx::classdb_get_method_bind(Object::get_class_static()._native_ptr(), name._native_ptr(), hash);
  if (!bind)
    _err_print_error(method, __FILE__, __LINE__, "Parameter \"method_bind\" is null.",
                     "Method bind was not found. Likely the engine method changed to an incompatible version.");
  return bind;
}

void Object::notification(int32_t what, bool reversed) {
  static const gdx_method_bind bind = object_method("notification", GDX_HASH_OBJECT_NOTIFICATION);
  if (!bind) return;
  // A ptrcall reads integers as 64 bits, so passing the address of the 32-bit value would read
  // past it.
  int64_t what64 = what;
  gdx_bool rev = reversed;
  gdx_cptr args[2] = {&what64, &rev};
  gdx::object_method_bind_ptrcall(bind, _owner, args, nullptr);
}

String Object::get_class() const {
  static const gdx_method_bind bind = object_method("get_class", GDX_HASH_OBJECT_GET_CLASS);
  String result;
  if (bind) gdx::object_method_bind_ptrcall(bind, _owner, nullptr, result._native_ptr());
  return result;
}

uint64_t Object::get_instance_id() const {
  static const gdx_method_bind bind = object_method("get_instance_id", GDX_HASH_OBJECT_GET_INSTANCE_ID);
  // Stays 0 when the bind is missing.
  uint64_t id = 0;
  if (bind) gdx::object_method_bind_ptrcall(bind, _owner, nullptr, &id);
  return id;
}

namespace internal {
void post_initialize(Object *object) { object->notification(0, false); }
}  // namespace internal

}  // namespace godot
