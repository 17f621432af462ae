// The engine stand-in: plays the engine's side of every call an extension
// library makes through the interface in gdx_interface.h, and records what it
// sees. It knows nothing of the library beyond that interface.
//
// One Engine is live per process at a time: interface functions carry no
// context, so they reach the live Engine through a global. A second Engine
// made while one lives is a fault of its maker, reported through
// on_unchecked_unload's report (by default: printed, then abort); the first
// stays the live one.
#pragma once

#include "gdx_interface.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace standin {

// Which engine to play.
struct Options {
  uint32_t major = 4, minor = 7, patch = 0;
  std::set<std::string> missing_functions;       // the lookup answers null for these
  std::set<std::string> missing_object_methods;  // classdb_get_method_bind answers null ("notification", ...)
  // Builtins the engine answers null for, by the name its call log gives them:
  // "StringName()", "StringName(StringName)", "StringName(String)",
  // "~StringName", the same four of "String", "String + String",
  // "String.num_int64", "PackedStringArray.push_back", and the conversion
  // lookups "get_variant_from_type_constructor 2" and
  // "get_variant_to_type_constructor 2".
  std::set<std::string> missing_builtins;
  bool pass_4_0_record = false;                  // pass the 4.0 interface record in place of the lookup
  // Keeps the ordered logs (calls, blocks_taken_list, string names made and
  // released). A benchmark turns it off so that millions of calls stay flat;
  // counts, faults, errors and leftovers are kept either way.
  bool record_calls = true;
  // The engine allocator's Nth mem_alloc2 call, counted from 1 over the
  // engine's life, answers null; 0, none does. The refused call is logged
  // as "size=N pad=B refused" and said on standard error when echo_reports is on.
  size_t fail_allocation = 0;
  // Also prints each fault and each error report on standard error as it
  // comes. Off: every client reads them from the records (faults(), errors()).
  bool echo_reports = false;
};

// One call, in order: the function's name and a short text of the arguments
// a test needs (class and method names, levels, flags, sizes), and whether it
// is an interface function (found through the lookup) or a builtin (a
// constructor, destructor, operator, method or conversion found through the
// variant_get_ptr_* and get_variant_*_type_constructor functions).
struct Call {
  enum class Kind { interface, builtin };
  std::string function;
  std::string detail;
  Kind kind = Kind::interface;
};

// One report through print_error or print_error_with_message (or the 4.0
// record's printer, function "print_error_4_0").
struct ErrorReport {
  std::string printer;  // "print_error", "print_error_with_message", "print_error_4_0"
  std::string description, message, function, file;
  int32_t line = 0;
  bool editor_notify = false;
};

// A failure of the library's own making that the stand-in caught: a block
// freed with the other padding flag, freed twice or never taken, a bad
// handle, a double release of a string name.
struct Fault {
  std::string what;
};

// A variant as tests build and read it. Types: nil, bool, int, float, String,
// StringName (text in `s`), object (handle in `o`).
struct Value {
  gdx_variant_type type = GDX_TYPE_NIL;
  bool b = false;
  int64_t i = 0;
  double f = 0;
  std::string s;
  gdx_object o = nullptr;
  static Value nil() { return {}; }
  static Value boolean(bool v) { Value x; x.type = GDX_TYPE_BOOL; x.b = v; return x; }
  static Value integer(int64_t v) { Value x; x.type = GDX_TYPE_INT; x.i = v; return x; }
  static Value real(double v) { Value x; x.type = GDX_TYPE_FLOAT; x.f = v; return x; }
  static Value string(std::string v) { Value x; x.type = GDX_TYPE_STRING; x.s = std::move(v); return x; }
  static Value string_name(std::string v) { Value x; x.type = GDX_TYPE_STRING_NAME; x.s = std::move(v); return x; }
};

// A property record as the library handed it over, read back into text.
struct Property {
  gdx_variant_type type = GDX_TYPE_NIL;
  std::string name, class_name;
  uint32_t hint = 0;
  std::string hint_string;
  uint32_t usage = 0;
};

// A method as registered with classdb_register_extension_class_method, copied
// out of the method information record at the call.
struct Method {
  std::string name;
  void *userdata = nullptr;
  gdx_method_call_fn call = nullptr;
  gdx_method_ptrcall_fn ptrcall = nullptr;
  uint32_t flags = 0;
  bool has_return = false;
  Property return_info;          // meaningful when return_info_present
  bool return_info_present = false;
  gdx_arg_metadata return_metadata = 0;
  std::vector<Property> arguments;
  std::vector<gdx_arg_metadata> arguments_metadata;
  uint32_t default_argument_count = 0;
  bool default_arguments_null = true;
};

// An extension class as registered with classdb_register_extension_class6.
struct ExtensionClass {
  std::string name, parent;
  gdx_class_info info{};  // copied at registration
  std::vector<Method> methods;
  const Method *method(const std::string &method_name) const;
};

// What the library left behind; empty() when nothing.
struct Leftovers {
  std::vector<std::string> blocks;        // "size=N pad=B"
  std::map<std::string, int> string_names;  // text -> references still held by the library
  int strings = 0;
  int variants = 0;
  int objects = 0;
  std::vector<std::string> classes;        // extension classes still registered
  bool empty() const {
    return blocks.empty() && string_names.empty() && !strings && !variants && !objects && classes.empty();
  }
  std::string describe() const;
};

class Engine {
 public:
  explicit Engine(Options options = {});
  // Unloads if still loaded. Whatever the library left behind, a fault no one
  // read, or a library the OS loader kept mapped goes to the unchecked-unload
  // report unless the caller has read the same leftovers since the last
  // unload and the faults since the last fault.
  ~Engine();
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  // ---- the library's life ----
  // Maps the library through the OS loader, resolves `entry` and calls it with
  // the lookup (or the 4.0 record), a token and the initialization record.
  // Returns the entry's result; false with load_error() set when the file or
  // the symbol could not be had.
  bool load(const std::string &path, const std::string &entry = "quendrix_init");
  // Loads as the engine does, through a .gdextension file: its entry_symbol
  // and its [libraries] entry for this platform. A file that lacks either,
  // names a library that is not there or asks for a newer engine loads
  // nothing; load_error() then says which, in one line.
  bool load_extension(const std::string &gdextension_path);
  bool call_entry_again();  // a second entry call into the loaded library
  void initialize_level(gdx_init_level level);    // through the record's callback
  void deinitialize_level(gdx_init_level level);
  void levels_up();    // 0, 1, 2, 3
  void levels_down();  // 3, 2, 1, 0
  // Unmaps the library and reports whether the OS loader really let it go.
  bool unload();
  bool loaded() const;
  std::string loaded_path() const;  // of the library mapped now; empty when none
  // A symbol of the loaded library by name; null when absent or not loaded.
  gdx_interface_fn symbol(const std::string &name) const;
  const std::string &load_error() const;
  gdx_library token() const;
  gdx_init_record &init_record();  // what the library filled (the engine pre-fills a marker)
  static gdx_init_record marker_record();  // the engine's pre-filled contents

  // ---- classes and objects ----
  const ExtensionClass *extension_class(const std::string &name) const;
  std::vector<std::string> extension_class_names() const;
  // The editor's view: runs the used-classes callback the library gave, if any.
  std::vector<std::string> classes_used() const;
  bool has_classes_used_callback() const;
  // What register_main_loop_callbacks stored; null when the library gave none.
  const gdx_main_loop_callbacks *main_loop_callbacks() const;

  // Creates an instance of an extension class through its create-instance
  // callback; the caller owns the one reference that comes with it. With
  // override_userdata, that class user data goes to the create- and the
  // free-instance callback of this object instead of the registered one.
  gdx_object create(const std::string &class_name, bool notify = true, void *class_userdata_override = nullptr,
                    bool override_userdata = false);
  void reference(gdx_object);
  // Drops one reference; at zero frees the instance through the class's
  // free-instance callback, then the object. Returns whether it was freed.
  bool unreference(gdx_object);
  int64_t reference_count(gdx_object) const;
  uint64_t instance_id(gdx_object) const;
  void set_instance_id(gdx_object, uint64_t id);  // play any id
  std::string engine_class_of(gdx_object) const;  // "RefCounted"
  std::string extension_class_of(gdx_object) const;  // as set by object_set_instance
  gdx_instance instance_of(gdx_object) const;
  void *binding_of(gdx_object, gdx_library token) const;
  const gdx_binding_callbacks *binding_callbacks_of(gdx_object, gdx_library token) const;
  std::vector<std::pair<int64_t, bool>> notifications_of(gdx_object) const;  // (what, reversed) by ptrcall

  // Calls as the engine makes them.
  int64_t ptrcall_int(gdx_object, const std::string &method, int64_t argument);
  // The error record goes to the library as the caller filled it, so that a
  // test sees what the library writes; with none, the engine's own is filled
  // with -1s. `count` is the argument count the engine claims, whatever it
  // holds (args.size() when absent).
  Value call(gdx_object, const std::string &method, const std::vector<Value> &args, gdx_call_error *error,
             std::optional<gdx_int> count = std::nullopt);
  // The engine's to-string through the class's callback: (valid, text).
  std::pair<bool, std::string> to_string(gdx_object, const std::string &initial = "");

  // ---- engine values for tests that drive callbacks by hand ----
  // Each returns a value the stand-in owns until destroy_*; tests read them back.
  void *new_string_name(const std::string &text);    // returns a heap cell holding the handle
  void *new_string(const std::string &text);
  std::string string_name_text(const void *cell) const;
  std::string string_text(const void *cell) const;
  void destroy_string_name(void *cell);
  void destroy_string(void *cell);
  void *new_variant(const Value &);
  Value variant_value(const void *variant) const;
  void destroy_variant(void *variant);

  // ---- records ----
  std::vector<Call> calls() const;
  void clear_calls();
  std::vector<ErrorReport> errors() const;
  void clear_errors();
  std::vector<Fault> faults() const;
  std::vector<Fault> unread_faults() const;  // those since the last read of either
  std::vector<std::string> string_names_made() const;     // by text, in order, each make
  std::vector<std::string> string_names_released() const; // by text, in order, each final-or-not release
  std::vector<std::string> lookups() const;               // interface names the library asked for, in order
  size_t live_blocks() const;
  size_t blocks_taken() const;       // all-time count of mem_alloc2 calls
  std::vector<std::pair<size_t, bool>> blocks_taken_list() const;  // (size, pad) of each mem_alloc2 in order
  size_t live_string_names() const;  // references the library holds
  Leftovers leftovers() const;

  // Where the stand-in reports a misuse that no record of a live engine can
  // hold: an engine that goes with something unchecked, or a second Engine
  // made while one lives. The default prints the text and aborts. Returns the
  // one it replaces.
  using UncheckedReport = void (*)(const std::string &what);
  static UncheckedReport on_unchecked_unload(UncheckedReport report);
  // The lookup function the library receives; a test can fetch interface
  // functions through it without any library. Asks are recorded in lookups().
  static gdx_interface_fn lookup(const char *name);

  struct Impl;
 private:
  Impl *impl_;
};

// The directory of the running executable, without a trailing separator.
std::string executable_directory();

// The OS loader's view, apart from any engine. A hold on a library is what a
// second user of it would take: while one is held, unload() must find the
// library still mapped. hold_library is null when the library cannot be mapped.
void *hold_library(const std::string &path);
void let_go_of_library(void *hold);
bool library_mapped(const std::string &path);

}  // namespace standin
