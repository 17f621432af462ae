// Engine objects, their instance bindings, the Object methods the library
// calls, and the calls the engine makes into the library's classes.
#include "standin_impl.hpp"

namespace standin {

// Looks the handle up among the live objects by address alone, so a stale or foreign pointer is
// not dereferenced. A miss records a fault under the caller's name and gives null, so callers need
// no report of their own. The caller holds mu, and the result is good only while the object stays
// in the table.
Object *Engine::Impl::object_of(const void *handle, const char *where) {
  auto it = objects.find(handle);
  if (it != objects.end()) return it->second.get();
  fault(format("%s: %p is not a live object", where, handle));
  return nullptr;
}

// ---- Object's methods ------------------------------------------------------------

namespace {
enum class ObjectMethod { notification, get_class, get_instance_id };
struct MethodBind {
  const char *name;
  uint32_t hash;
  ObjectMethod which;
};
// The address of a row is the bind handle the library receives, so the rows must stay in static
// storage. A new row also needs an enumerator and a case in object_method_bind_ptrcall.
const MethodBind kObjectMethods[] = {
    {"notification", GDX_HASH_OBJECT_NOTIFICATION, ObjectMethod::notification},
    {"get_class", GDX_HASH_OBJECT_GET_CLASS, ObjectMethod::get_class},
    {"get_instance_id", GDX_HASH_OBJECT_GET_INSTANCE_ID, ObjectMethod::get_instance_id},
};

// Compares addresses instead of casting and reading, so a pointer that is no bind gives null
// rather than a bad read.
const MethodBind *method_bind_of(gdx_method_bind bind) {
  for (const MethodBind &m : kObjectMethods)
    if (bind == &m) return &m;
  return nullptr;
}
}  // namespace

// The engine forwards a notification to the extension instance; done after
// the lock is let go, since the callback is the library's.
static void forward_notification(const gdx_class_info &info, gdx_instance instance, int64_t what, bool reversed) {
  // An object without an instance, or a class without the callback, is passed over silently. The
  // number is narrowed from 64 to 32 bits for the callback, while the object's own list keeps it
  // whole.
  if (instance && info.notification) info.notification(instance, int32_t(what), reversed ? 1 : 0);
}

namespace iface {

gdx_object classdb_construct_object3(gdx_cptr class_name) {
  Engine::Impl *e = live();
  if (!e) return no_engine("classdb_construct_object3"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  std::string name = e->name_text(class_name, "classdb_construct_object3");
  if (name != "RefCounted" && name != "Object") {
    e->log("classdb_construct_object3", name);
    return e->fault(format("classdb_construct_object3: cannot construct \"%s\"", name.c_str())), nullptr;
  }
  auto object = std::make_unique<Object>();
  object->id = e->next_id++;
  object->engine_class = name;
  // Taken before the move, which leaves the unique_ptr null. The move does not shift the Object
  // itself, so its address serves as both key and handle for as long as the table owns it.
  gdx_object handle = object.get();
  e->logf("classdb_construct_object3", "%s id=%llu", name.c_str(), (unsigned long long)object->id);
  e->objects.emplace(handle, std::move(object));
  return handle;
}

// Both lookups come before any write, so a failure leaves the object as it was. The class info is
// copied into the object, which lets create change the userdata of one object without touching the
// class.
void object_set_instance(gdx_object object, gdx_cptr class_name, gdx_instance instance) {
  Engine::Impl *e = live();
  if (!e) return no_engine("object_set_instance");
  const char *where = "object_set_instance";
  std::lock_guard<std::mutex> lock(e->mu);
  std::string name = e->name_text(class_name, where);
  e->log(where, name);
  Object *o = e->object_of(object, where);
  if (!o) return;
  const ExtensionClass *cls = e->class_of(name);
  if (!cls) return e->fault(format("%s: class \"%s\" is not registered", where, name.c_str()));
  o->extension_class = name;
  o->instance = instance;
  o->info = cls->info;
}

void object_set_instance_binding(gdx_object object, void *token, void *binding,
                                 const gdx_binding_callbacks *callbacks) {
  Engine::Impl *e = live();
  if (!e) return no_engine("object_set_instance_binding");
  const char *where = "object_set_instance_binding";
  std::lock_guard<std::mutex> lock(e->mu);
  e->log(where, token == &e->token_object ? "library token" : format("token=%p", token));
  Object *o = e->object_of(object, where);
  if (!o) return;
  if (o->bindings.count(token)) e->fault(format("%s: object %p has a binding for this token already", where, object));
  // The callbacks are kept by pointer, not copied, so the library's struct has to outlive the
  // binding.
  o->bindings[token] = Binding{binding, callbacks};
}

// Finds the binding or makes one through create. mu is held for the search and again for the
// storing, but not in between, so the second block must look up both the object and the token
// afresh.
void *object_get_instance_binding(gdx_object object, void *token, const gdx_binding_callbacks *callbacks) {
  Engine::Impl *e = live();
  if (!e) return no_engine("object_get_instance_binding"), nullptr;
  const char *where = "object_get_instance_binding";
  {
    std::lock_guard<std::mutex> lock(e->mu);
    e->log(where, callbacks ? "with callbacks" : "without callbacks");
    Object *o = e->object_of(object, where);
    if (!o) return nullptr;
    auto it = o->bindings.find(token);
    if (it != o->bindings.end()) return it->second.data;
    if (!callbacks || !callbacks->create) return nullptr;
  }
  // Called without the lock because create is library code: if it calls back into the interface on
  // this thread, locking the non-recursive mu again would hang.
  void *data = callbacks->create(token, object);
  std::unique_lock<std::mutex> lock(e->mu);
  Object *o = e->object_of(object, where);
  if (!o) return data;
  auto it = o->bindings.find(token);
  if (it == o->bindings.end()) {
    o->bindings[token] = Binding{data, callbacks};
    return data;
  }
  void *winner = it->second.data;  // another thread was first: drop ours
  // Say threads A and B both find nothing and both create. A stores a; B then finds a, frees its
  // own b and also returns a. The winner is read before unlocking, since the iterator cannot be
  // relied on once other threads may change the map.
  lock.unlock();
  if (callbacks->free) callbacks->free(token, object, data);
  return winner;
}

void object_free_instance_binding(gdx_object object, void *token) {
  Engine::Impl *e = live();
  if (!e) return no_engine("object_free_instance_binding");
  const char *where = "object_free_instance_binding";
  Binding binding;
  {
    std::lock_guard<std::mutex> lock(e->mu);
    e->log(where);
    Object *o = e->object_of(object, where);
    if (!o) return;
    auto it = o->bindings.find(token);
    if (it == o->bindings.end()) return;
    binding = it->second;
    // The entry leaves the map before its free callback runs, so a second call for the same token
    // finds nothing and the data is not freed twice. A token without a binding is no fault.
    o->bindings.erase(it);
  }
  if (binding.callbacks && binding.callbacks->free) binding.callbacks->free(token, object, binding.data);
}

// Name and hash must both match a row. Another class, an unknown name, a different hash or a name
// listed in missing_object_methods gives null with a log entry but no fault.
gdx_method_bind classdb_get_method_bind(gdx_cptr class_name, gdx_cptr method, gdx_int hash) {
  Engine::Impl *e = live();
  if (!e) return no_engine("classdb_get_method_bind"), nullptr;
  const char *where = "classdb_get_method_bind";
  std::lock_guard<std::mutex> lock(e->mu);
  std::string cls = e->name_text(class_name, where);
  std::string name = e->name_text(method, where);
  e->logf(where, "%s::%s hash=%lld", cls.c_str(), name.c_str(), static_cast<long long>(hash));
  if (cls != "Object" || e->options.missing_object_methods.count(name)) return nullptr;
  for (const MethodBind &m : kObjectMethods)
    if (name == m.name && hash == gdx_int(m.hash)) return const_cast<MethodBind *>(&m);
  return nullptr;
}

// What result must point to depends on the method: get_class needs a String cell already holding
// null or a live handle, since the old value is dropped; get_instance_id needs room for 64 bits;
// notification does not touch it.
void object_method_bind_ptrcall(gdx_method_bind bind, gdx_object object, const gdx_cptr *args, gdx_ptr result) {
  Engine::Impl *e = live();
  if (!e) return no_engine("object_method_bind_ptrcall");
  const char *where = "object_method_bind_ptrcall";
  std::unique_lock<std::mutex> lock(e->mu);
  const MethodBind *m = method_bind_of(bind);
  e->log(where, m ? m->name : "unknown bind");
  if (!m) return e->fault(format("%s: %p is not a method bind", where, bind));
  Object *o = e->object_of(object, where);
  if (!o) return;
  switch (m->which) {
    case ObjectMethod::notification: {
      if (!args || !args[0]) return e->fault(format("%s: notification without arguments", where));
      int64_t what = *static_cast<const int64_t *>(args[0]);
      // Both slots of args are read, so the caller supplies two. A null second slot counts as not
      // reversed.
      bool reversed = args[1] && *static_cast<const gdx_bool *>(args[1]);
      o->notifications.emplace_back(what, reversed);
      // Copies, because o may be gone once the lock is let go. The notification is recorded before
      // that, so it shows in the list even when there is no callback to forward it to.
      gdx_class_info info = o->info;
      gdx_instance instance = o->instance;
      lock.unlock();
      return forward_notification(info, instance, what, reversed);
    }
    case ObjectMethod::get_class:
      // The extension class hides the engine class: an object constructed as RefCounted and then
      // given the class Foo answers Foo.
      return e->assign_string(result, o->extension_class.empty() ? o->engine_class : o->extension_class, where);
    case ObjectMethod::get_instance_id:
      if (!result) return e->fault(format("%s: get_instance_id without a result", where));
      *static_cast<uint64_t *>(result) = o->id;
      return;
  }
}

}  // namespace iface

// ---- the engine's side of an object's life --------------------------------------------

gdx_object Engine::create(const std::string &class_name, bool notify, void *class_userdata_override,
                          bool override_userdata) {
  // Filled under the lock and used after it, so that create_instance can call the interface, whose
  // functions take mu themselves.
  gdx_class_info info;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    const ExtensionClass *cls = impl_->class_of(class_name);
    if (!cls) return impl_->fault(format("create: class \"%s\" is not registered", class_name.c_str())), nullptr;
    if (!cls->info.create_instance)
      return impl_->fault(format("create: %s has no create-instance callback", class_name.c_str())), nullptr;
    info = cls->info;
  }
  // The override counts even when it is null, which is why a separate flag says whether one was
  // given.
  void *userdata = override_userdata ? class_userdata_override : info.class_userdata;
  gdx_object object = info.create_instance(userdata, notify ? 1 : 0);
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (!object) return impl_->fault(format("create: %s gave no object", class_name.c_str())), nullptr;
  // Has to follow create_instance: object_set_instance copies the class info into the object, and
  // would put the class's own userdata back over the override. Written here, the same pointer
  // later reaches free_instance.
  if (Object *o = impl_->object_of(object, "create"); o && override_userdata)
    o->info.class_userdata = userdata;
  return object;
}

void Engine::reference(gdx_object object) {
  gdx_class_info info;
  gdx_instance instance;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    Object *o = impl_->object_of(object, "reference");
    if (!o) return;
    // Counted before the callback runs, so a callback that leads to a read of the count sees the
    // new number.
    ++o->refs;
    info = o->info;
    instance = o->instance;
  }
  if (instance && info.reference) info.reference(instance);
}

// Returns true only when the last reference went and the object left the table. The order is then
// the unreference callback, free_instance, the bindings' free callbacks and the erase. The handle
// stays in the table until the end so that the callbacks can still use it.
bool Engine::unreference(gdx_object object) {
  gdx_class_info info;
  gdx_instance instance;
  bool dies;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    Object *o = impl_->object_of(object, "unreference");
    if (!o) return false;
    if (o->refs <= 0) return impl_->fault(format("unreference: object %p has no reference left", object)), false;
    // Decided in the same locked step as the decrement, so two threads cannot both see the end:
    // from 2, one gets 1 and the other gets 0 and does the freeing.
    dies = --o->refs == 0;
    info = o->info;
    instance = o->instance;
  }
  if (instance && info.unreference) info.unreference(instance);
  if (!dies) return false;
  if (instance && info.free_instance) info.free_instance(info.class_userdata, instance);
  std::map<void *, Binding> bindings;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Swapped out after free_instance, so bindings it added or removed are taken into account. The
    // callbacks then run unlocked over a local map that calls into the interface cannot change.
    if (Object *o = impl_->object_of(object, "unreference")) bindings.swap(o->bindings);
  }
  for (auto &entry : bindings)
    if (entry.second.callbacks && entry.second.callbacks->free)
      entry.second.callbacks->free(entry.first, object, entry.second.data);
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->objects.erase(object);
  return true;
}

// One accessor shape for the per-object facts tests read.
template <typename T, typename F>
static T read_object(Engine::Impl *e, gdx_object object, const char *where, T fallback, F read) {
  // An object that is not live gives the fallback and a fault, so a 0 or null result alone does
  // not tell a missing object from a stored zero. The read function runs under mu and must not
  // lock it.
  std::lock_guard<std::mutex> lock(e->mu);
  Object *o = e->object_of(object, where);
  return o ? read(*o) : fallback;
}

int64_t Engine::reference_count(gdx_object object) const {
  return read_object<int64_t>(impl_, object, "reference_count", 0, [](Object &o) { return o.refs; });
}

uint64_t Engine::instance_id(gdx_object object) const {
  return read_object<uint64_t>(impl_, object, "instance_id", 0, [](Object &o) { return o.id; });
}

void Engine::set_instance_id(gdx_object object, uint64_t id) {
  // The reader used for writing: the comma expression sets the id and hands back a 0 that nobody
  // needs. Neither next_id nor the ids of other objects are consulted.
  read_object<int>(impl_, object, "set_instance_id", 0, [id](Object &o) { return o.id = id, 0; });
}

std::string Engine::engine_class_of(gdx_object object) const {
  return read_object<std::string>(impl_, object, "engine_class_of", {}, [](Object &o) { return o.engine_class; });
}

std::string Engine::extension_class_of(gdx_object object) const {
  return read_object<std::string>(impl_, object, "extension_class_of", {},
                                  [](Object &o) { return o.extension_class; });
}

gdx_instance Engine::instance_of(gdx_object object) const {
  return read_object<gdx_instance>(impl_, object, "instance_of", nullptr, [](Object &o) { return o.instance; });
}

// Unlike object_get_instance_binding this does not create anything; a token without a binding
// gives null and no fault.
void *Engine::binding_of(gdx_object object, gdx_library token) const {
  return read_object<void *>(impl_, object, "binding_of", nullptr, [token](Object &o) -> void * {
    auto it = o.bindings.find(token);
    return it == o.bindings.end() ? nullptr : it->second.data;
  });
}

const gdx_binding_callbacks *Engine::binding_callbacks_of(gdx_object object, gdx_library token) const {
  return read_object<const gdx_binding_callbacks *>(
      impl_, object, "binding_callbacks_of", nullptr, [token](Object &o) -> const gdx_binding_callbacks * {
        auto it = o.bindings.find(token);
        return it == o.bindings.end() ? nullptr : it->second.callbacks;
      });
}

// The list is returned by value, a snapshot that later notifications do not change.
std::vector<std::pair<int64_t, bool>> Engine::notifications_of(gdx_object object) const {
  return read_object<std::vector<std::pair<int64_t, bool>>>(impl_, object, "notifications_of", {},
                                                            [](Object &o) { return o.notifications; });
}

// ---- calls into the library's classes ----------------------------------------------------

namespace {
// What a call needs once the lock is let go. It starts out all null, and callers test the pointers
// they need in place of a success flag.
struct Target {
  const Method *method = nullptr;
  gdx_instance instance = nullptr;
  gdx_class_info info{};
};
}  // namespace

// An empty method name asks for the instance and info alone, as to_string does, and is no fault.
// The info comes from the class and not from the object's copy, so a userdata override given to
// create is not seen here.
static Target find_target(Engine::Impl *e, gdx_object object, const std::string &method, const char *where) {
  Target t;
  Object *o = e->object_of(object, where);
  if (!o) return t;
  const ExtensionClass *cls = e->class_of(o->extension_class);
  if (!cls) return e->fault(format("%s: object %p has no extension class", where, object)), t;
  t.method = cls->method(method);
  if (!method.empty() && !t.method)
    e->fault(format("%s: %s has no method %s", where, cls->name.c_str(), method.c_str()));
  t.instance = o->instance;
  t.info = cls->info;
  return t;
}

int64_t Engine::ptrcall_int(gdx_object object, const std::string &method, int64_t argument) {
  Target t;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    t = find_target(impl_, object, method, "ptrcall_int");
  }
  if (!t.method || !t.method->ptrcall) return 0;
  const gdx_cptr args[1] = {&argument};
  // Set beforehand, so a method that writes nothing gives 0, the same answer as a missing method
  // or one without a ptrcall.
  int64_t result = 0;
  t.method->ptrcall(t.method->userdata, t.instance, args, &result);
  return result;
}

Value Engine::call(gdx_object object, const std::string &method, const std::vector<Value> &args,
                   gdx_call_error *error, std::optional<gdx_int> count) {
  gdx_call_error local{-1, -1, -1};
  if (!error) error = &local;
  Target t;
  std::vector<std::unique_ptr<VariantBytes>> arguments;
  std::vector<gdx_cptr> pointers;
  VariantBytes result;
  // The method must construct its result, not assign to it, so the bytes start as junk. Whether it
  // did so is judged later by looking for this address in variants, not by the bytes.
  std::memset(&result, 0xCD, sizeof result);
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    t = find_target(impl_, object, method, "call");
    // Leaves before any argument is built, so there is nothing to destroy on this path.
    if (!t.method || !t.method->call) return {};
    for (const Value &v : args) {
      // Each argument has its own heap block because pointers holds its address: growing the
      // vector moves the unique_ptrs but not the variants they own.
      arguments.push_back(std::make_unique<VariantBytes>());
      impl_->construct_variant(arguments.back().get(), impl_->bytes_of(v), true, "call argument");
      pointers.push_back(arguments.back().get());
    }
  }
  // count can tell the method a number other than that of the arguments really passed, for
  // instance to try its count check. Without it the true number is used.
  t.method->call(t.method->userdata, t.instance, pointers.data(), count.value_or(gdx_int(pointers.size())), &result,
                 error);
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto &argument : arguments) impl_->destroy_variant(argument.get(), "call argument");
  if (!impl_->variants.count(&result)) {
    // Only a method that reports success owes a result. With an error reported, an empty Value is
    // returned without a fault.
    if (error->error == GDX_CALL_OK) impl_->fault(format("call: %s left its result unconstructed", method.c_str()));
    return {};
  }
  VariantBytes bytes;
  impl_->read_variant(&result, bytes, "call result");
  Value out = impl_->value_of(bytes);
  impl_->destroy_variant(&result, "call result");
  return out;
}

std::pair<bool, std::string> Engine::to_string(gdx_object object, const std::string &initial) {
  Target t;
  void *out = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // If the object or its class is not found, info stays zeroed, so the null test below covers
    // that case as well as a class without the callback.
    t = find_target(impl_, object, "", "to_string");
    if (!t.info.to_string) return {false, {}};
    // The former value is handed over: the library's to release, and counted
    // as its own until it does.
    out = impl_->make_string(initial);
  }
  gdx_bool valid = 0;
  t.info.to_string(t.instance, &valid, &out);
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Read and dropped even when valid is 0, so whatever String the callback leaves in out is
  // released here. The text is copied first because the drop deletes the entry.
  std::string text = impl_->string_text(&out, "to_string");
  impl_->drop_string(out, "to_string");
  return {valid != 0, text};
}

}  // namespace standin
