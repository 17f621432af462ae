// The stand-in's tables, shared by its units. Every table sits behind one
// mutex; whoever holds it must not call into the library, which calls back.
#pragma once

#include "standin.hpp"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace standin {

// An interned string name; handles are pointers to these and stay valid for
// the engine's life, so a stale handle is still recognised.
struct NameEntry {
  std::string text;
  int64_t refs = 0;  // all references
  int64_t held = 0;  // of those, the ones inside variants
};

// One String value; every copy is a new entry.
struct StringEntry {
  std::string text;   // UTF-8
  bool held = false;  // inside a variant or a packed string array
};

// The engine's variant layout: type, a tag that tells a constructed variant
// from stray bytes, then the payload.
struct VariantBytes {
  uint32_t type;
  uint32_t tag;
  union {
    int64_t i;
    double f;
    uint8_t b;
    void *p;
  } u;
  uint64_t spare;
};
static_assert(sizeof(VariantBytes) == GDX_VARIANT_SIZE, "variant size");
constexpr uint32_t kVariantTag = 0x51564e54u;

// A padded block has a 16-byte header in front of it: the 8 bytes just
// before the block are the caller's, the 8 before those the engine's, which
// hold kEngineHalfMarker from mem_alloc2 to mem_free2.
struct Block {
  size_t size;
  bool pad;
  unsigned char *base;  // the header's start when padded
  size_t serial;  // order of taking, for a stable report
};
constexpr uint64_t kEngineHalfMarker = 0x51454e47494e4548ull;

struct Binding {
  void *data = nullptr;
  const gdx_binding_callbacks *callbacks = nullptr;
};

struct Object {
  uint64_t id = 0;
  int64_t refs = 1;
  std::string engine_class, extension_class;
  gdx_instance instance = nullptr;
  gdx_class_info info{};  // of the extension class, from object_set_instance
  std::map<void *, Binding> bindings;
  std::vector<std::pair<int64_t, bool>> notifications;
};

struct PackedArray {
  std::vector<StringEntry *> items;
};

struct Engine::Impl {
  Options options;
  mutable std::mutex mu;

  // the library
  void *os_handle = nullptr;  // the OS loader's, while mapped
  std::string path, load_error;
  gdx_entry_fn entry_point = nullptr;
  gdx_init_record record{};
  char token_object = 0;
  gdx_interface_4_0 record_4_0{};
  std::string version_text;

  // logs
  std::vector<Call> calls;
  std::vector<ErrorReport> errors;
  std::vector<Fault> faults;
  std::vector<std::string> names_made, names_released, lookups;
  std::vector<std::pair<size_t, bool>> blocks_list;
  size_t blocks_taken = 0;
  // What the caller has seen: the leftovers it read since the last unload,
  // and how many faults.
  std::optional<std::string> leftovers_read;
  size_t faults_read = 0;

  // values
  std::unordered_map<std::string, NameEntry *> names_by_text;
  std::unordered_set<const NameEntry *> names;
  std::unordered_set<const StringEntry *> strings;
  std::unordered_map<const void *, bool> variants;  // address -> made by the engine
  std::unordered_map<const void *, PackedArray> arrays;
  std::unordered_set<void **> name_cells, string_cells;

  // memory
  size_t allocation_calls = 0;  // mem_alloc2 calls, the refused included
  std::unordered_map<const void *, Block> blocks;
  std::unordered_set<const void *> freed;

  // classes and objects
  std::map<std::string, std::unique_ptr<ExtensionClass>> classes;
  std::unordered_map<const void *, std::unique_ptr<Object>> objects;
  uint64_t next_id = 1001;
  gdx_classes_used_fn classes_used = nullptr;
  gdx_main_loop_callbacks main_loop{};
  bool has_main_loop = false;

  ~Impl();

  // ---- everything below expects `mu` held ----
  void log(const char *function, std::string detail = {});
  // Formats the detail only when it will be kept.
  void logf(const char *function, const char *fmt, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
  // The same for a builtin's call.
  void log_builtin(const char *function, const char *fmt, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
  void fault(std::string what);
  bool lacks(const std::string &builtin) const { return options.missing_builtins.count(builtin) != 0; }

  NameEntry *name_of(const void *handle, const char *where);  // null for the empty name
  NameEntry *intern(const std::string &text);                   // null for ""
  void acquire(NameEntry *, bool by_library);
  void release(const void *handle, bool by_library, const char *where);
  std::string name_text(const void *cell, const char *where);   // through a StringName*
  // A reference made or dropped in an engine cell is the engine's, even when
  // the library does it (it assigns into property records the engine owns).
  bool library_place(const void *place) const;

  StringEntry *make_string(const std::string &text);  // null for ""
  StringEntry *string_of(const void *handle, const char *where);
  void drop_string(const void *handle, const char *where);
  std::string string_text(const void *cell, const char *where);  // through a String*
  void assign_string(void *cell, const std::string &text, const char *where);

  bool read_variant(const void *v, VariantBytes &out, const char *where);
  VariantBytes copy_payload(const VariantBytes &);
  void construct_variant(void *dst, const VariantBytes &, bool by_engine, const char *where);
  void destroy_variant(void *v, const char *where);
  VariantBytes bytes_of(const Value &);
  Value value_of(const VariantBytes &);

  Object *object_of(const void *handle, const char *where);
  const ExtensionClass *class_of(const std::string &name) const;
};

// The live engine's tables, or null (then an interface call is a no-op).
Engine::Impl *live();
void no_engine(const char *function);

// Text helpers (standin_text.cpp).
std::string format(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
std::string vformat(const char *fmt, va_list args);
std::string text_or(const char *text, const char *fallback = "");
// Adds `item` to a list in text, after `separator` unless the list is empty.
void append(std::string &list, const char *separator, const std::string &item);

// Conversions the engine applies to variants.
int64_t variant_to_int(const VariantBytes &, const std::string &text);
int64_t string_to_int(const std::string &text);
int64_t float_to_int(double);
std::string num_int64(int64_t number, int64_t base, bool capitalize_hex);
std::string utf32_to_utf8(const char32_t *text);

// Interface functions, declared from their types so that a definition with
// the wrong signature fails to link.
namespace iface {
#define STANDIN_DECLARE(name) std::remove_pointer_t<gdx_fn_##name> name;
GDX_INTERFACE_FUNCTIONS(STANDIN_DECLARE)
STANDIN_DECLARE(get_godot_version2)
#undef STANDIN_DECLARE
std::remove_pointer_t<gdx_fn_print_error> print_error;
void print_error_4_0(const char *, const char *, const char *, int32_t, gdx_bool);
}  // namespace iface

void fill_record_4_0(gdx_interface_4_0 &record);

// Files (standin_files.cpp). Each returns empty when all is well, else one
// line that names the path.
std::string regular_file_problem(const std::string &path);  // no reading, no opening
// The whole of a regular file no larger than `limit` bytes, into `text`.
std::string read_small_file(const std::string &path, uint64_t limit, std::string &text);
// A regular file that holds every part its headers (ELF program headers, PE
// sections) name: one the OS loader can map without reading past its end.
std::string library_file_problem(const std::string &path);

// The OS loader.
void *os_open(const std::string &path, std::string &error);
gdx_interface_fn os_symbol(void *handle, const std::string &name);
void os_close(void *handle);
bool os_still_loaded(const std::string &path);  // and lets go of the probe
const char *os_platform();  // the platform's feature tag in a .gdextension file

}  // namespace standin
