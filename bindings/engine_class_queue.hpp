// The engine classes the bindings wrap: how a wrapper is declared
// (GDX_ENGINE_CLASS), the instance-binding callbacks of a wrapper, and the
// queue through which init() registers each class once (GDX_QUEUE_ENGINE_CLASS).
#pragma once

#include "gdx_interface.h"
#include "memory.hpp"
#include "string_name.hpp"
#include "wrapped.hpp"

namespace godot {
namespace internal {

// The engine classes the bindings wrap, in the order init() registers them.
// Each header queues its class into its own slot, so neither the order of
// includes nor the order in which the units' initializers run (link order on
// Linux, its reverse under mingw) can change it.
enum EngineClassSlot : unsigned {
  ENGINE_CLASS_OBJECT,
  ENGINE_CLASS_CLASS_DB,
  ENGINE_CLASS_REF_COUNTED,
  ENGINE_CLASS_SLOTS
};
struct EngineClass {
  const StringName &(*name)();
  const gdx_binding_callbacks *binding_callbacks;
  const char *text;
};
// A filled slot is the class's once-only mark: the first unit that includes
// its header queues it, every later one finds it queued. The queue is
// constant-initialized, so it is ready before any initializer runs.
bool queue_engine_class(EngineClassSlot slot, const EngineClass *entry);
// Hands each queued class to `take`, slot by slot, and empties the queue.
void run_engine_class_queue(void (*take)(const EngineClass &));

// The wrapper of an engine object the library meets, made and freed as the
// engine asks.
template <class T>
void *engine_binding_create(void *, void *owner) {
  return memnew(T(static_cast<gdx_object>(owner)));
}
template <class T>
void engine_binding_free(void *, void *, void *binding) {
  memdelete(static_cast<T *>(binding));
}

template <class T>
inline constexpr gdx_binding_callbacks engine_binding_callbacks = {
    &engine_binding_create<T>, &engine_binding_free<T>, &binding_reference};

}  // namespace internal
}  // namespace godot

// Declares a wrapper of an engine class; GDX_QUEUE_ENGINE_CLASS in its header
// queues its registration into its slot once for the whole library.
#define GDX_ENGINE_CLASS(m_class, m_parent, m_text)                                     \
 public:                                                                                \
  using parent_type = m_parent;                                                         \
  static constexpr const char *_class_text = m_text;                                    \
  static const ::godot::StringName &get_class_static() {                                \
    static const ::godot::StringName name(_class_text);                                 \
    return name;                                                                        \
  }                                                                                     \
  m_class() : m_parent(::godot::StringName(_class_text)) {}                             \
  explicit m_class(gdx_object owner) : m_parent(owner) {}                               \
                                                                                        \
 protected:                                                                             \
  explicit m_class(const ::godot::StringName &godot_class) : m_parent(godot_class) {}   \
                                                                                        \
 public:

// After the class: queues it into its slot unless another unit did.
#define GDX_QUEUE_ENGINE_CLASS(m_class, m_slot)                                         \
  namespace godot::internal {                                                           \
  inline constexpr EngineClass m_class##_engine_class = {                               \
      &m_class::get_class_static, &engine_binding_callbacks<m_class>, m_class::_class_text}; \
  static const bool m_class##_queued_here = queue_engine_class(m_slot, &m_class##_engine_class); \
  }
