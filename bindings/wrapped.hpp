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

// Queue of engine-class registration steps, filled by static initializers and
// run by init(). Constant-initialized, so it is ready before any of them.
// `mark` is the class's own once-only flag, shared by all units.
bool queue_engine_class(bool *mark, void (*step)());
void run_engine_class_queue();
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
template <class T>
void *engine_binding_create(void *, void *owner) {
  return memnew(T(static_cast<gdx_object>(owner)));
}
template <class T>
void engine_binding_free(void *, void *, void *binding) {
  memdelete(static_cast<T *>(binding));
}
gdx_bool binding_reference(void *, void *, gdx_bool);

template <class T>
inline constexpr gdx_binding_callbacks engine_binding_callbacks = {
    &engine_binding_create<T>, &engine_binding_free<T>, &binding_reference};

void register_engine_class(const StringName &name, const gdx_binding_callbacks *callbacks,
                           const char *text);
}  // namespace internal

}  // namespace godot

// Declares a wrapper of an engine class; GDX_QUEUE_ENGINE_CLASS in its header
// queues its registration once for the whole library, whichever unit that
// includes the header starts first.
#define GDX_ENGINE_CLASS(m_class, m_parent, m_text)                                     \
 public:                                                                                \
  using parent_type = m_parent;                                                         \
  static constexpr const char *_class_text = m_text;                                    \
  static const ::godot::StringName &get_class_static() {                                \
    static const ::godot::StringName name(_class_text);                                 \
    return name;                                                                        \
  }                                                                                     \
  static void _register_engine_class() {                                                \
    ::godot::internal::register_engine_class(                                           \
        get_class_static(), &::godot::internal::engine_binding_callbacks<m_class>,      \
        _class_text);                                                                   \
  }                                                                                     \
  m_class() : m_parent(::godot::StringName(_class_text)) {}                             \
  explicit m_class(gdx_object owner) : m_parent(owner) {}                               \
                                                                                        \
 protected:                                                                             \
  explicit m_class(const ::godot::StringName &godot_class) : m_parent(godot_class) {}   \
                                                                                        \
 public:                                                                                \
  static inline bool _queue_mark = false;

// After the class: queues its registration step unless another unit did.
#define GDX_QUEUE_ENGINE_CLASS(m_class)                                                 \
  namespace godot::internal {                                                           \
  static const bool m_class##_queued_here =                                             \
      queue_engine_class(&m_class::_queue_mark, &m_class::_register_engine_class);      \
  }
