// The class database: what the library registers, copied out at the call,
// since the library frees its records as soon as the call returns.
#include "standin_impl.hpp"

namespace standin {

const Method *ExtensionClass::method(const std::string &method_name) const {
  for (const Method &m : methods)
    if (m.name == method_name) return &m;
  return nullptr;
}

// Takes no lock itself: the caller must hold mu, as extension_class() does.
const ExtensionClass *Engine::Impl::class_of(const std::string &name) const {
  auto it = classes.find(name);
  return it == classes.end() ? nullptr : it->second.get();
}

// Classes an extension may derive from without registering them. The names are also reserved: an
// extension class called RefCounted is refused as registered already.
static bool engine_class(const std::string &name) { return name == "Object" || name == "RefCounted"; }

// The token is compared by address, the one token() hands out; its content is not read. Callers
// log before this check, so a call with a wrong token still reaches the log, then faults and
// changes no table.
static bool check_token(Engine::Impl *e, gdx_library token, const char *where) {
  if (token == &e->token_object) return true;
  e->fault(format("%s: %p is not the library token", where, token));
  return false;
}

static Property read_property(Engine::Impl *e, const gdx_property_info &info, const char *where) {
  Property p;
  p.type = info.type;
  p.name = e->name_text(info.name, where);
  p.class_name = e->name_text(info.class_name, where);
  p.hint = info.hint;
  p.hint_string = e->string_text(info.hint_string, where);
  p.usage = info.usage;
  return p;
}

// Bad counts and null arrays are faults, but reading goes on and the method is still registered
// with whatever could be read. With argument_count 2 and null arguments, m.arguments stays empty
// while m.arguments_metadata can hold 2 entries, so the two lists may differ in length.
static Method read_method(Engine::Impl *e, const gdx_method_info &info) {
  const char *where = "classdb_register_extension_class_method";
  Method m;
  m.name = e->name_text(info.name, where);
  m.userdata = info.method_userdata;
  m.call = info.call;
  m.ptrcall = info.ptrcall;
  m.flags = info.flags;
  m.has_return = info.has_return != 0;
  m.return_info_present = info.return_info != nullptr;
  if (info.return_info) m.return_info = read_property(e, *info.return_info, where);
  m.return_metadata = info.return_metadata;
  if (info.argument_count && !info.arguments) e->fault(format("%s: %u arguments, no infos", where, info.argument_count));
  if (info.argument_count && !info.arguments_metadata)
    e->fault(format("%s: %u arguments, no metadata", where, info.argument_count));
  for (uint32_t i = 0; i < info.argument_count && info.arguments; ++i)
    m.arguments.push_back(read_property(e, info.arguments[i], where));
  for (uint32_t i = 0; i < info.argument_count && info.arguments_metadata; ++i)
    m.arguments_metadata.push_back(info.arguments_metadata[i]);
  m.default_argument_count = info.default_argument_count;
  // Only the presence of the array is kept; the default values themselves are not read.
  m.default_arguments_null = info.default_arguments == nullptr;
  if (info.default_argument_count && !info.default_arguments)
    e->fault(format("%s: %u defaults, no array", where, info.default_argument_count));
  return m;
}

namespace iface {

// Adds a class after a chain of checks, each of which ends in a fault and leaves classes
// unchanged. The names are read first because the log line needs them even when the token or the
// record is bad.
void classdb_register_extension_class6(gdx_library token, gdx_cptr class_name, gdx_cptr parent_name,
                                       const gdx_class_info *info) {
  Engine::Impl *e = live();
  if (!e) return no_engine("classdb_register_extension_class6");
  const char *where = "classdb_register_extension_class6";
  std::lock_guard<std::mutex> lock(e->mu);
  std::string name = e->name_text(class_name, where);
  std::string parent = e->name_text(parent_name, where);
  e->log(where, name + " parent=" + parent);
  if (!check_token(e, token, where)) return;
  if (!info) return e->fault(format("%s: %s without a class record", where, name.c_str()));
  if (name.empty()) return e->fault(format("%s: empty class name", where));
  if (e->classes.count(name) || engine_class(name))
    return e->fault(format("%s: %s is registered already", where, name.c_str()));
  // A base must be registered before what derives from it: with B deriving from A, B is refused
  // until A is in the table.
  if (!engine_class(parent) && !e->classes.count(parent))
    return e->fault(format("%s: %s has an unknown parent \"%s\"", where, name.c_str(), parent.c_str()));
  auto cls = std::make_unique<ExtensionClass>();
  cls->name = name;
  cls->parent = parent;
  cls->info = *info;
  e->classes.emplace(name, std::move(cls));
}

void classdb_register_extension_class_method(gdx_library token, gdx_cptr class_name, const gdx_method_info *info) {
  Engine::Impl *e = live();
  if (!e) return no_engine("classdb_register_extension_class_method");
  const char *where = "classdb_register_extension_class_method";
  std::lock_guard<std::mutex> lock(e->mu);
  std::string name = e->name_text(class_name, where);
  std::string method = info ? e->name_text(info->name, where) : std::string();
  e->log(where, name + "::" + method);
  if (!check_token(e, token, where)) return;
  if (!info) return e->fault(format("%s: %s without a method record", where, name.c_str()));
  auto it = e->classes.find(name);
  if (it == e->classes.end()) return e->fault(format("%s: unknown class %s", where, name.c_str()));
  if (it->second->method(method))
    return e->fault(format("%s: %s::%s is registered already", where, name.c_str(), method.c_str()));
  it->second->methods.push_back(read_method(e, *info));
}

// Erasing destroys the ExtensionClass with its methods, so a pointer to it from extension_class()
// dangles afterwards.
void classdb_unregister_extension_class(gdx_library token, gdx_cptr class_name) {
  Engine::Impl *e = live();
  if (!e) return no_engine("classdb_unregister_extension_class");
  const char *where = "classdb_unregister_extension_class";
  std::lock_guard<std::mutex> lock(e->mu);
  std::string name = e->name_text(class_name, where);
  e->log(where, name);
  if (!check_token(e, token, where)) return;
  if (!e->classes.erase(name)) e->fault(format("%s: %s is not registered", where, name.c_str()));
}

// A null callback is accepted and clears the stored one, after which has_classes_used_callback()
// is false.
void editor_register_get_classes_used_callback(gdx_library token, gdx_classes_used_fn callback) {
  Engine::Impl *e = live();
  if (!e) return no_engine("editor_register_get_classes_used_callback");
  const char *where = "editor_register_get_classes_used_callback";
  std::lock_guard<std::mutex> lock(e->mu);
  e->log(where, callback ? "callback" : "null");
  if (!check_token(e, token, where)) return;
  e->classes_used = callback;
}

void register_main_loop_callbacks(gdx_library token, const gdx_main_loop_callbacks *callbacks) {
  Engine::Impl *e = live();
  if (!e) return no_engine("register_main_loop_callbacks");
  const char *where = "register_main_loop_callbacks";
  std::lock_guard<std::mutex> lock(e->mu);
  // Null is tested before the token here because the log line reads the record's fields.
  if (!callbacks) {
    e->log(where, "null");
    return e->fault(format("%s: null record", where));
  }
  e->logf(where, "startup=%d shutdown=%d frame=%d", callbacks->startup != nullptr, callbacks->shutdown != nullptr,
          callbacks->frame != nullptr);
  if (!check_token(e, token, where)) return;
  e->main_loop = *callbacks;
  e->has_main_loop = true;
}

}  // namespace iface

// The lock covers the search, not the use of the result. The pointer stays valid until that class
// is unregistered or the engine is destroyed.
const ExtensionClass *Engine::extension_class(const std::string &name) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->class_of(name);
}

std::vector<std::string> Engine::extension_class_names() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto &entry : impl_->classes) out.push_back(entry.first);
  return out;
}

bool Engine::has_classes_used_callback() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->classes_used != nullptr;
}

const gdx_main_loop_callbacks *Engine::main_loop_callbacks() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->has_main_loop ? &impl_->main_loop : nullptr;
}

namespace {
struct alignas(8) PackedBuffer {
  unsigned char bytes[GDX_PACKED_STRING_ARRAY_SIZE];
};
}  // namespace

// Hands the library a buffer whose items live in impl_->arrays under the buffer's address, then
// turns them into plain strings. The callback is copied under the lock but called after the lock
// is dropped, since interface functions lock the same non-recursive mutex and would deadlock. With
// no callback the result is empty.
std::vector<std::string> Engine::classes_used() const {
  PackedBuffer array{};
  gdx_classes_used_fn callback;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    callback = impl_->classes_used;
    if (!callback) return {};
    // Made before the callback runs, so that the buffer's address already stands for an empty
    // array when the library fills it.
    impl_->arrays[&array] = PackedArray{};
  }
  callback(&array);
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<std::string> out;
  for (StringEntry *item : impl_->arrays[&array].items) {
    // A null item is the empty string. The text is copied before drop_string() gives the entry up.
    out.push_back(item ? item->text : std::string());
    if (item) impl_->drop_string(item, "classes_used");
  }
  // The buffer is on the stack and its address can come round again, so the entry must not outlive
  // it.
  impl_->arrays.erase(&array);
  return out;
}

}  // namespace standin
