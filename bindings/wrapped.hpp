// Wrapped: the library-side half of an engine object.
#pragma once

#include "gdx_interface.h"
#include "memory.hpp"
#include "string_name.hpp"

namespace godot {

namespace internal {
// What the create-instance callback hands to the Wrapped constructor of the
// object it is building, on the same thread.
struct ConstructionRecord {
  const StringName *class_name;
  const gdx_binding_callbacks *binding_callbacks;
};
ConstructionRecord &construction_record();
}  // namespace internal

class Wrapped {
 protected:
  gdx_object _owner = nullptr;

  // Builds a new engine object of the named engine class and attaches this
  // instance to it as the construction record says.
  explicit Wrapped(const StringName &godot_class);
  // Wraps an engine object that exists already.
  explicit Wrapped(gdx_object owner) : _owner(owner) {}

 public:
  Wrapped(const Wrapped &) = delete;
  Wrapped &operator=(const Wrapped &) = delete;

  virtual bool _is_extension_class() const { return false; }
  virtual void _notificationv(int32_t what, bool reversed = false) { (void)what, (void)reversed; }
  virtual ~Wrapped() {}

  gdx_object _get_owner() const { return _owner; }
};

namespace internal {
// The reference callback of both kinds of instance binding, an engine
// class's wrapper and an instance of this library's; it always answers true.
gdx_bool binding_reference(void *, void *, gdx_bool);
}  // namespace internal

}  // namespace godot
