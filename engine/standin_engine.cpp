// The engine as a whole: the library's life, the lookup, the error printers
// and what the engine recorded.
#include "standin_impl.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace standin {

static std::atomic<Engine::Impl *> g_impl{nullptr};  // the live engine's

// The acquire pairs with the release store in the constructor, so a thread that sees the pointer
// also sees the filled tables. The result is null outside an engine's life, and interface
// functions must test for that.
Engine::Impl *live() { return g_impl.load(std::memory_order_acquire); }

void no_engine(const char *function) {
  std::fprintf(stderr, "standin: %s called with no live engine\n", function);
}

void Engine::Impl::log(const char *function, std::string detail) {
  if (options.record_calls) calls.push_back(Call{function, std::move(detail)});
}

void Engine::Impl::logf(const char *function, const char *fmt, ...) {
  if (!options.record_calls) return;
  va_list args;
  va_start(args, fmt);
  calls.push_back(Call{function, vformat(fmt, args), Call::Kind::interface});
  va_end(args);
}

void Engine::Impl::log_builtin(const char *function, const char *fmt, ...) {
  if (!options.record_calls) return;
  va_list args;
  va_start(args, fmt);
  calls.push_back(Call{function, vformat(fmt, args), Call::Kind::builtin});
  va_end(args);
}

void Engine::Impl::fault(std::string what) {
  if (options.echo_reports) std::fprintf(stderr, "standin fault: %s\n", what.c_str());
  faults.push_back(Fault{std::move(what)});
}

Engine::Impl::~Impl() {
  for (const NameEntry *entry : names) delete entry;
  for (const StringEntry *entry : strings) delete entry;
  for (void **cell : name_cells) delete cell;
  for (void **cell : string_cells) delete cell;
  // The flag is true for variants the engine made. The others sit in memory that is not the
  // engine's to delete.
  for (auto &entry : variants)
    if (entry.second) delete static_cast<const VariantBytes *>(entry.first);
  // The base is freed, not the map's key, since free() needs the address the allocation returned.
  for (auto &entry : blocks) std::free(entry.second.base);
}

// ---- error printers and version --------------------------------------------------------

static void report(Engine::Impl *e, ErrorReport r) {
  std::lock_guard<std::mutex> lock(e->mu);
  if (e->options.echo_reports) {
    std::fprintf(stderr, "ERROR: %s%s%s\n   at: %s (%s:%d)\n", r.description.c_str(), r.message.empty() ? "" : ": ",
                 r.message.c_str(), r.function.c_str(), r.file.c_str(), r.line);
  }
  e->log(r.printer.c_str(), r.description);
  e->errors.push_back(std::move(r));
}

static ErrorReport make_report(const char *printer, const char *description, const char *message,
                               const char *function, const char *file, int32_t line, gdx_bool editor_notify) {
  ErrorReport r;
  r.printer = printer;
  r.description = text_or(description);
  r.message = text_or(message);
  r.function = text_or(function);
  r.file = text_or(file);
  r.line = line;
  r.editor_notify = editor_notify != 0;
  return r;
}

namespace iface {

void print_error(const char *description, const char *function, const char *file, int32_t line,
                 gdx_bool editor_notify) {
  Engine::Impl *e = live();
  if (!e) return no_engine("print_error");
  report(e, make_report("print_error", description, nullptr, function, file, line, editor_notify));
}

void print_error_with_message(const char *description, const char *message, const char *function,
                              const char *file, int32_t line, gdx_bool editor_notify) {
  Engine::Impl *e = live();
  if (!e) return no_engine("print_error_with_message");
  report(e, make_report("print_error_with_message", description, message, function, file, line, editor_notify));
}

void print_error_4_0(const char *description, const char *function, const char *file, int32_t line,
                     gdx_bool editor_notify) {
  Engine::Impl *e = live();
  if (!e) return no_engine("print_error_4_0");
  report(e, make_report("print_error_4_0", description, nullptr, function, file, line, editor_notify));
}

void get_godot_version2(gdx_version *version) {
  Engine::Impl *e = live();
  if (!e) return no_engine("get_godot_version2");
  std::lock_guard<std::mutex> lock(e->mu);
  e->log("get_godot_version2");
  if (!version) return e->fault("get_godot_version2: null record");
  const Options &o = e->options;
  version->major = o.major;
  version->minor = o.minor;
  version->patch = o.patch;
  // One byte each for minor and patch: 4.3.1 gives 0x040301. This holds while both are at most
  // 255.
  version->hex = (o.major << 16) | (o.minor << 8) | o.patch;
  version->status = "stable";
  version->build = "standin";
  version->hash = "";
  version->timestamp = 0;
  // Points into the engine's own version_text, so the library may read it only while the engine
  // lives.
  version->text = e->version_text.c_str();
}

}  // namespace iface

// ---- the lookup -------------------------------------------------------------------------

static gdx_interface_fn find_function(const std::string &name) {
// Each use compares the name with the function's identifier and returns its address as the generic
// type, which the library must cast back to the true signature before calling. A function added to
// GDX_INTERFACE_FUNCTIONS becomes findable here without further change.
#define STANDIN_FIND(fn) \
  if (name == #fn) return reinterpret_cast<gdx_interface_fn>(&iface::fn);
  STANDIN_FIND(print_error)
  STANDIN_FIND(get_godot_version2)
  GDX_INTERFACE_FUNCTIONS(STANDIN_FIND)
#undef STANDIN_FIND
  return nullptr;
}

// Works on the live engine, not on an object. The name is recorded before the missing_functions
// test, so lookups() shows refused requests as well as granted ones.
gdx_interface_fn Engine::lookup(const char *name) {
  Engine::Impl *e = live();
  if (!e) return no_engine("lookup"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  if (!name) return e->fault("lookup: null name"), nullptr;
  e->lookups.push_back(name);
  if (e->options.missing_functions.count(name)) return nullptr;
  return find_function(name);
}

static gdx_interface_fn lookup_entry(const char *name) { return Engine::lookup(name); }

// ---- the engine's life --------------------------------------------------------------------

static void abort_on_unchecked(const std::string &what) {
  std::fprintf(stderr, "standin: %s\n", what.c_str());
  std::abort();
}

static std::atomic<Engine::UncheckedReport> g_unchecked{&abort_on_unchecked};

static void reset_record(Engine::Impl *e) {
  gdx_init_record marker = Engine::marker_record();
  // memcpy takes the padding bytes along, which a plain assignment need not do.
  std::memcpy(&e->record, &marker, sizeof marker);
}

Engine::Engine(Options options) : impl_(new Impl) {
  impl_->options = std::move(options);
  const Options &o = impl_->options;
  impl_->version_text = format("Godot Engine v%u.%u.%u.stable.standin", o.major, o.minor, o.patch);
  fill_record_4_0(impl_->record_4_0);
  reset_record(impl_);
  Impl *none = nullptr;
  if (!g_impl.compare_exchange_strong(none, impl_, std::memory_order_acq_rel))
    g_unchecked.load()("a second Engine was made while one lives: the interface keeps reaching the first");
}

Engine::UncheckedReport Engine::on_unchecked_unload(UncheckedReport report) {
  return g_unchecked.exchange(report ? report : &abort_on_unchecked);
}

static Leftovers collect_leftovers(const Engine::Impl *e);

// What the caller never looked at: empty when it saw it all.
static std::string unchecked(const Engine::Impl *e, bool still_mapped) {
  std::string out;
  if (still_mapped) out = "the library is still mapped after the engine unloaded it";
  std::string left = collect_leftovers(e).describe();
  if (left != "nothing" && e->leftovers_read != left) append(out, "; ", "left behind, never checked: " + left);
  for (size_t i = e->faults_read; i < e->faults.size(); ++i) append(out, "; ", "fault never read: " + e->faults[i].what);
  return out;
}

Engine::~Engine() {
  bool still_mapped = loaded() && !unload();
  std::string missed;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    missed = unchecked(impl_, still_mapped);
  }
  if (!missed.empty()) g_unchecked.load()(missed);
  Impl *mine = impl_;
  g_impl.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel);  // a second engine was never live
  delete impl_;
}

// These values mark a record the library has not written. They are for comparing and must not be
// called.
gdx_init_record Engine::marker_record() {
  gdx_init_record r;
  std::memset(&r, 0, sizeof r);  // so that a byte comparison sees the padding equal too
  r.minimum_level = int32_t(0x5ead0bad);
  r.userdata = reinterpret_cast<void *>(uintptr_t(0x5eed5eed));
  r.initialize = reinterpret_cast<gdx_level_fn>(uintptr_t(0xbad1bad1));
  r.deinitialize = reinterpret_cast<gdx_level_fn>(uintptr_t(0xbad2bad2));
  return r;
}

static bool is_marker(const gdx_level_fn fn) {
  gdx_init_record m = Engine::marker_record();
  return fn == m.initialize || fn == m.deinitialize;
}

bool Engine::call_entry_again() {
  gdx_entry_fn entry;
  void *first;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (!impl_->entry_point) return impl_->fault("call_entry_again: no library loaded"), false;
    entry = impl_->entry_point;
    reset_record(impl_);
    first = impl_->options.pass_4_0_record ? static_cast<void *>(&impl_->record_4_0)
                                           : reinterpret_cast<void *>(&lookup_entry);
  }
  return entry(reinterpret_cast<gdx_lookup_fn>(first), &impl_->token_object, &impl_->record) != 0;
}

static bool fail_load(Engine::Impl *e, const std::string &error) {
  std::lock_guard<std::mutex> lock(e->mu);
  e->load_error = error;
  return false;
}

bool Engine::load(const std::string &path, const std::string &entry) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->os_handle) return impl_->load_error = "a library is loaded already", false;
    impl_->load_error.clear();
  }
  std::string error = library_file_problem(path);
  if (!error.empty()) return fail_load(impl_, error);
  void *handle = os_open(path, error);  // runs the library's initializers, which may call in
  if (!handle) return fail_load(impl_, error);
  gdx_entry_fn fn = reinterpret_cast<gdx_entry_fn>(os_symbol(handle, entry));
  if (!fn) {
    os_close(handle);
    return fail_load(impl_, path + ": no symbol " + entry);
  }
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->os_handle = handle;
    impl_->path = path;
    impl_->entry_point = fn;
  }
  return call_entry_again();
}

static gdx_level_fn level_callback(Engine::Impl *e, bool up, void **userdata) {
  std::lock_guard<std::mutex> lock(e->mu);
  gdx_level_fn fn = up ? e->record.initialize : e->record.deinitialize;
  *userdata = e->record.userdata;
  if (!e->os_handle) return e->fault("level callback: no library loaded"), nullptr;
  if (!fn || is_marker(fn)) return e->fault("level callback: the library did not fill the record"), nullptr;
  return fn;
}

void Engine::initialize_level(gdx_init_level level) {
  void *userdata;
  if (gdx_level_fn fn = level_callback(impl_, true, &userdata)) fn(userdata, level);
}

void Engine::deinitialize_level(gdx_init_level level) {
  void *userdata;
  if (gdx_level_fn fn = level_callback(impl_, false, &userdata)) fn(userdata, level);
}

void Engine::levels_up() {
  for (gdx_init_level level = GDX_LEVEL_CORE; level < GDX_LEVEL_MAX; ++level) initialize_level(level);
}

void Engine::levels_down() {
  // The reverse of levels_up(), from GDX_LEVEL_MAX - 1 down to core, so that a level goes before
  // the lower ones it may rely on.
  for (gdx_init_level level = GDX_LEVEL_MAX - 1; level >= GDX_LEVEL_CORE; --level) deinitialize_level(level);
}

bool Engine::unload() {
  void *handle;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (!impl_->os_handle) return impl_->fault("unload: no library loaded"), false;
    handle = impl_->os_handle;
    path = impl_->path;
    impl_->os_handle = nullptr;
    impl_->entry_point = nullptr;
  }
  os_close(handle);  // runs the library's at-exit steps, which call in
  bool gone = !os_still_loaded(path);
  std::lock_guard<std::mutex> lock(impl_->mu);
  reset_record(impl_);
  impl_->classes_used = nullptr;
  impl_->leftovers_read.reset();
  return gone;
}

bool Engine::loaded() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->os_handle != nullptr;
}

std::string Engine::loaded_path() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->os_handle ? impl_->path : std::string();
}

gdx_interface_fn Engine::symbol(const std::string &name) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->os_handle ? os_symbol(impl_->os_handle, name) : nullptr;
}

const std::string &Engine::load_error() const { return impl_->load_error; }
gdx_library Engine::token() const { return &impl_->token_object; }
gdx_init_record &Engine::init_record() { return impl_->record; }

// ---- records -------------------------------------------------------------------------------

template <typename T>
static T copy_locked(const Engine::Impl *e, const T &field) {
  // The returned copy is made before the guard is released, so callers get a consistent snapshot
  // that later calls do not change.
  std::lock_guard<std::mutex> lock(e->mu);
  return field;
}

std::vector<Call> Engine::calls() const { return copy_locked(impl_, impl_->calls); }
std::vector<Fault> Engine::unread_faults() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<Fault> out(impl_->faults.begin() + std::ptrdiff_t(impl_->faults_read), impl_->faults.end());
  impl_->faults_read = impl_->faults.size();
  return out;
}

std::vector<ErrorReport> Engine::errors() const { return copy_locked(impl_, impl_->errors); }
std::vector<Fault> Engine::faults() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faults_read = impl_->faults.size();
  return impl_->faults;
}
std::vector<std::string> Engine::string_names_made() const { return copy_locked(impl_, impl_->names_made); }
std::vector<std::string> Engine::string_names_released() const { return copy_locked(impl_, impl_->names_released); }
std::vector<std::string> Engine::lookups() const { return copy_locked(impl_, impl_->lookups); }

void Engine::clear_calls() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->calls.clear();
}

void Engine::clear_errors() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->errors.clear();
}

// References the library holds: all of them, less those inside variants and
// engine cells (whatever the library has since put into a cell).
static std::map<std::string, int> library_names(const Engine::Impl *e) {
  std::unordered_map<const void *, int64_t> in_cells;
  for (void **cell : e->name_cells)
    if (*cell) ++in_cells[*cell];
  std::map<std::string, int> out;
  for (const NameEntry *entry : e->names) {
    auto it = in_cells.find(entry);
    // With refs 5, held 2 and one cell pointing at the entry, 5 - 2 - 1 leaves 2 for the library.
    // Names that come to zero or less are left out.
    int64_t held = entry->refs - entry->held - (it == in_cells.end() ? 0 : it->second);
    if (held > 0) out[entry->text] = int(held);
  }
  return out;
}

// A string entry is one value with no reference count, so a set of the entries found in cells is
// enough, and the held flag rules out those inside variants and packed arrays.
static int library_strings(const Engine::Impl *e) {
  std::unordered_set<const void *> in_cells;
  for (void **cell : e->string_cells)
    if (*cell) in_cells.insert(*cell);
  int n = 0;
  for (const StringEntry *entry : e->strings)
    if (!entry->held && !in_cells.count(entry)) ++n;
  return n;
}

// Counts references, not distinct names: "a" held twice and "b" held once give 3.
size_t Engine::live_string_names() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  size_t n = 0;
  for (auto &entry : library_names(impl_)) n += size_t(entry.second);
  return n;
}

// Read with the library gone, they are what it left: the engine may go
// without a word as long as nothing changes.
Leftovers Engine::leftovers() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Leftovers l = collect_leftovers(impl_);
  if (!impl_->os_handle) impl_->leftovers_read = l.describe();
  return l;
}

static Leftovers collect_leftovers(const Engine::Impl *e) {
  Leftovers l;
  std::map<size_t, const Block *> in_order;
  for (auto &entry : e->blocks) in_order[entry.second.serial] = &entry.second;
  for (auto &entry : in_order)
    l.blocks.push_back(format("size=%llu pad=%d", (unsigned long long)entry.second->size, entry.second->pad ? 1 : 0));
  l.string_names = library_names(e);
  l.strings = library_strings(e);
  for (auto &entry : e->variants)
    if (!entry.second) ++l.variants;
  l.objects = int(e->objects.size());
  for (auto &entry : e->classes) l.classes.push_back(entry.first);
  return l;
}

std::string Leftovers::describe() const {
  if (empty()) return "nothing";
  std::string out;
  auto part = [&out](const std::string &text) { append(out, "; ", text); };
  if (!blocks.empty()) {
    std::string list;
    for (const std::string &b : blocks) append(list, ", ", b);
    part(format("%llu block(s): ", (unsigned long long)blocks.size()) + list);
  }
  if (!string_names.empty()) {
    std::string list;
    for (auto &n : string_names) append(list, ", ", format("\"%s\" x%d", n.first.c_str(), n.second));
    part("string names: " + list);
  }
  if (strings) part(format("%d String(s)", strings));
  if (variants) part(format("%d variant(s)", variants));
  if (objects) part(format("%d object(s)", objects));
  if (!classes.empty()) {
    std::string list;
    for (const std::string &c : classes) append(list, ", ", c);
    part("classes still registered: " + list);
  }
  return out;
}

}  // namespace standin
