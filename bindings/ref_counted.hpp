/*
 * Declares RefCounted as an engine class under Object and queues it.
 */
#pragma once

#include "object.hpp"

namespace godot {

class RefCounted : public Object {
  GDX_ENGINE_CLASS(RefCounted, Object, "RefCounted")
};

}  // namespace godot

GDX_QUEUE_ENGINE_CLASS(RefCounted, ENGINE_CLASS_REF_COUNTED)
