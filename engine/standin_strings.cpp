// String names and Strings as the engine keeps them, and the operations on
// them that the library reaches through the variant interface.
#include "standin_impl.hpp"

namespace standin {

// ---- string names ------------------------------------------------------------

NameEntry *Engine::Impl::name_of(const void *handle, const char *where) {
  // A null handle is the empty name, not an error, which is why it returns without a fault.
  if (!handle) return nullptr;
  auto *entry = static_cast<const NameEntry *>(handle);
  // The set is searched by address before anything reads the entry, so a junk handle ends in a
  // fault and not in a bad read. To callers the null that follows looks like an empty name.
  if (names.count(entry)) return const_cast<NameEntry *>(entry);
  fault(format("%s: unknown StringName handle %p", where, handle));
  return nullptr;
}

// Gives one entry per text, so equal names share a handle and can be compared by pointer. It adds
// no reference: the caller does that with acquire. Empty text has no entry and is null.
NameEntry *Engine::Impl::intern(const std::string &text) {
  if (text.empty()) return nullptr;
  auto it = names_by_text.find(text);
  if (it != names_by_text.end()) return it->second;
  auto *entry = new NameEntry{text};
  names_by_text.emplace(text, entry);
  names.insert(entry);
  return entry;
}

// by_library decides only whether the name goes into the recorded list; the count rises either
// way. The flag has to be the same at acquire and release for the two lists to balance.
void Engine::Impl::acquire(NameEntry *entry, bool by_library) {
  if (!entry) return;
  ++entry->refs;
  if (by_library && options.record_calls) names_made.push_back(entry->text);
}

void Engine::Impl::release(const void *handle, bool by_library, const char *where) {
  NameEntry *entry = name_of(handle, where);
  if (!entry) return;
  // Checked before the decrement, so the count stays at zero however often a name is released. An
  // entry at zero is not deleted here; it stays in both tables and intern finds it again.
  if (entry->refs <= 0) {
    fault(format("%s: StringName \"%s\" released past zero", where, entry->text.c_str()));
    return;
  }
  --entry->refs;
  if (by_library && options.record_calls) names_released.push_back(entry->text);
}

// Tells whose reference a cell holds: cells made by new_string_name are in name_cells and belong
// to the engine, and a place not found there counts as the library's.
bool Engine::Impl::library_place(const void *place) const {
  return !name_cells.count(static_cast<void **>(const_cast<void *>(place)));
}

// Takes the address of a cell that holds a handle, not the handle itself. A null cell is a fault,
// while a null handle inside a good cell is simply the empty name.
std::string Engine::Impl::name_text(const void *cell, const char *where) {
  if (!cell) {
    fault(format("%s: null StringName pointer", where));
    return {};
  }
  NameEntry *entry = name_of(*static_cast<void *const *>(cell), where);
  return entry ? entry->text : std::string();
}

// ---- Strings -----------------------------------------------------------------

StringEntry *Engine::Impl::make_string(const std::string &text) {
  if (text.empty()) return nullptr;
  auto *entry = new StringEntry{text};
  strings.insert(entry);
  return entry;
}

StringEntry *Engine::Impl::string_of(const void *handle, const char *where) {
  if (!handle) return nullptr;
  auto *entry = static_cast<const StringEntry *>(handle);
  if (strings.count(entry)) return const_cast<StringEntry *>(entry);
  fault(format("%s: unknown String handle %p", where, handle));
  return nullptr;
}

// The entry is removed from the set before it is deleted, so dropping the same handle again is
// reported as unknown unless a new entry has since taken that address. Null is ignored.
void Engine::Impl::drop_string(const void *handle, const char *where) {
  StringEntry *entry = string_of(handle, where);
  if (!entry) return;
  strings.erase(entry);
  delete entry;
}

std::string Engine::Impl::string_text(const void *cell, const char *where) {
  if (!cell) {
    fault(format("%s: null String pointer", where));
    return {};
  }
  StringEntry *entry = string_of(*static_cast<void *const *>(cell), where);
  return entry ? entry->text : std::string();
}

void Engine::Impl::assign_string(void *cell, const std::string &text, const char *where) {
  if (!cell) {
    fault(format("%s: null String result", where));
    return;
  }
  void *&handle = *static_cast<void **>(cell);
  // The old value is dropped first, so the cell must hold null or a live handle, not uninitialised
  // bytes. For the same reason text must not refer to the text inside the entry being dropped.
  drop_string(handle, where);
  handle = make_string(text);
}

std::string utf32_to_utf8(const char32_t *text) {
  std::string out;
  for (; *text; ++text) {
    char32_t c = *text;
    // Surrogates and values past the Unicode range have no UTF-8 form, so each becomes the
    // replacement character U+FFFD. Changed here, it goes through the three-byte branch like any
    // other.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Four, six and six bits go into three bytes: U+20AC gives 2, 0x02 and 0x2C, which become E2
      // 82 AC.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Latin-1 codes equal the first 256 code points, so two bytes are enough: 0xE9 gives C3 A9. The
// byte is made unsigned first, since a negative char would pass the test for ASCII.
static std::string latin1_to_utf8(const char *text) {
  std::string out;
  for (; *text; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// ---- numbers as text -------------------------------------------------------------

int64_t string_to_int(const std::string &text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The negative side reaches one further than the positive, 9223372036854775808 against
  // 9223372036854775807, so the limit depends on the sign.
  uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t value = 0;
  // Reading stops at the first character that is no digit, so "12ab" gives 12, and text without
  // leading digits gives 0.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned digit = unsigned(text[i] - '0');
    // Tests before multiplying, so value cannot overflow. With 922337203685477580 read and an 8 to
    // come, the positive bound is 922337203685477579 and the result is held at INT64_MAX; the
    // negative bound is 922337203685477580, so the digit is taken and gives INT64_MIN.
    if (value > (limit - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
    value = value * 10 + digit;
  }
  // The magnitude of INT64_MIN does not fit in int64_t, so it cannot be reached by negating a cast
  // value and is returned by name.
  if (negative) return value == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(value);
  return int64_t(value);
}

std::string num_int64(int64_t number, int64_t base, bool capitalize_hex) {
  // A base the digit table does not cover gives empty text, which string_num_int64 then stores as
  // a null String, with no fault.
  if (base < 2 || base > 36) return {};
  // Negated as unsigned, because negating INT64_MIN as a signed number overflows. With base 16,
  // -255 has the magnitude 255, gives two f digits, and ends as "-ff".
  uint64_t magnitude = number < 0 ? 0 - uint64_t(number) : uint64_t(number);
  const char *digits = capitalize_hex ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      : "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // The loop runs at least once, so that 0 gives "0" and not empty text.
  do {
    out.insert(out.begin(), digits[magnitude % uint64_t(base)]);
    magnitude /= uint64_t(base);
  } while (magnitude);
  if (number < 0) out.insert(out.begin(), '-');
  return out;
}

// ---- interface: string names and Strings ----------------------------------------

namespace iface {

void string_name_new_with_latin1_chars(gdx_ptr dest, const char *text, gdx_bool is_static) {
  Engine::Impl *e = live();
  if (!e) return no_engine("string_name_new_with_latin1_chars");
  std::lock_guard<std::mutex> lock(e->mu);
  std::string utf8 = text ? latin1_to_utf8(text) : std::string();
  e->logf("string_name_new_with_latin1_chars", "\"%s\" static=%d", utf8.c_str(), is_static);
  // Null text is reported but carries on as empty text, so a valid destination still receives a
  // null handle and is not left unwritten. is_static appears only in the log.
  if (!text) e->fault("string_name_new_with_latin1_chars: null text");
  if (!dest) return e->fault("string_name_new_with_latin1_chars: null destination");
  NameEntry *entry = e->intern(utf8);
  e->acquire(entry, e->library_place(dest));
  *static_cast<void **>(dest) = entry;
}

// Both text forms end the same way: a new String of their UTF-8 text.
template <class Char>
static void new_string(const char *where, gdx_ptr dest, const Char *text, std::string (*to_utf8)(const Char *)) {
  // The destination is written without being read, so it may be uninitialised; a live handle
  // already there would not be dropped.
  Engine::Impl *e = live();
  if (!e) return no_engine(where);
  std::lock_guard<std::mutex> lock(e->mu);
  std::string utf8 = text ? to_utf8(text) : std::string();
  e->logf(where, "\"%s\"", utf8.c_str());
  if (!text) e->fault(format("%s: null text", where));
  if (!dest) return e->fault(format("%s: null destination", where));
  *static_cast<void **>(dest) = e->make_string(utf8);
}

void string_new_with_latin1_chars(gdx_ptr dest, const char *text) {
  new_string("string_new_with_latin1_chars", dest, text, latin1_to_utf8);
}

void string_new_with_utf32_chars(gdx_ptr dest, const char32_t *text) {
  new_string("string_new_with_utf32_chars", dest, text, utf32_to_utf8);
}

}  // namespace iface

// Pointer constructors and destructors: the library's own values, so every
// reference they make or drop is the library's.

static bool constructor_arguments(Engine::Impl *e, gdx_ptr dest, const gdx_cptr *args, bool needs_arg,
                                  const char *where) {
  if (!dest) {
    e->fault(format("%s: null destination", where));
    return false;
  }
  // Once the destination is known to be good, a missing argument still sets it to null, so a later
  // destructor finds an empty value and not junk.
  if (needs_arg && (!args || !args[0])) {
    e->fault(format("%s: missing argument", where));
    *static_cast<void **>(dest) = nullptr;
    return false;
  }
  return true;
}

template <int Index>
static void string_name_constructor(gdx_ptr dest, const gdx_cptr *args) {
  Engine::Impl *e = live();
  if (!e) return no_engine("StringName constructor");
  std::lock_guard<std::mutex> lock(e->mu);
  const char *where = Index == 0 ? "StringName()" : Index == 1 ? "StringName(StringName)" : "StringName(String)";
  if (!constructor_arguments(e, dest, args, Index != 0, where)) return;
  NameEntry *entry = nullptr;
  // Copying a name shares the entry and adds a reference. An unknown source handle faults in
  // name_of and leaves entry null, so the destination becomes the empty name.
  if (Index == 1) entry = e->name_of(*static_cast<void *const *>(args[0]), where);
  if (Index == 2) entry = e->intern(e->string_text(args[0], where));
  e->log_builtin(where, "\"%s\"", entry ? entry->text.c_str() : "");
  // The place decides who is charged: constructing into a cell the engine made is not recorded as
  // the library's. string_name_destructor asks the same question, so the two agree.
  e->acquire(entry, e->library_place(dest));
  *static_cast<void **>(dest) = entry;
}

// Index picks the source: 0 none, 1 a String, 2 a StringName. Copying a String makes a separate
// entry with the same text, so source and copy must each be destroyed.
template <int Index>
static void string_constructor(gdx_ptr dest, const gdx_cptr *args) {
  Engine::Impl *e = live();
  if (!e) return no_engine("String constructor");
  std::lock_guard<std::mutex> lock(e->mu);
  const char *where = Index == 0 ? "String()" : Index == 1 ? "String(String)" : "String(StringName)";
  if (!constructor_arguments(e, dest, args, Index != 0, where)) return;
  std::string text;
  if (Index == 1) text = e->string_text(args[0], where);
  if (Index == 2) text = e->name_text(args[0], where);
  e->log_builtin(where, "\"%s\"", text.c_str());
  *static_cast<void **>(dest) = e->make_string(text);
}

static void string_name_destructor(gdx_ptr value) {
  Engine::Impl *e = live();
  if (!e) return no_engine("StringName destructor");
  std::lock_guard<std::mutex> lock(e->mu);
  if (!value) return e->fault("StringName destructor: null pointer");
  void *&handle = *static_cast<void **>(value);
  if (e->options.record_calls) e->log_builtin("~StringName", "\"%s\"", e->name_text(value, "StringName destructor").c_str());
  if (!handle) return;
  e->release(handle, e->library_place(value), "StringName destructor");
  // Cleared after the release, so destroying the same cell again finds null and does not take off
  // a second reference.
  handle = nullptr;
}

static void string_destructor(gdx_ptr value) {
  Engine::Impl *e = live();
  if (!e) return no_engine("String destructor");
  std::lock_guard<std::mutex> lock(e->mu);
  if (!value) return e->fault("String destructor: null pointer");
  void *&handle = *static_cast<void **>(value);
  if (e->options.record_calls) e->log_builtin("~String", "\"%s\"", e->string_text(value, "String destructor").c_str());
  e->drop_string(handle, "String destructor");
  // The entry is gone by now, so the cell is cleared; a second destructor call on it then does
  // nothing more than log.
  handle = nullptr;
}

static void add_strings(gdx_cptr a, gdx_cptr b, gdx_ptr result) {
  Engine::Impl *e = live();
  if (!e) return no_engine("String + String");
  std::lock_guard<std::mutex> lock(e->mu);
  // The joined text is a local copy made before assign_string drops the old result, so result may
  // be the same cell as a or b.
  std::string text = e->string_text(a, "String + String") + e->string_text(b, "String + String");
  e->log_builtin("String + String", "\"%s\"", text.c_str());
  e->assign_string(result, text, "String + String");
}

static void string_num_int64(gdx_ptr base, const gdx_cptr *args, gdx_ptr result, int32_t count) {
  Engine::Impl *e = live();
  if (!e) return no_engine("String.num_int64");
  std::lock_guard<std::mutex> lock(e->mu);
  // Reported, but the call still goes on and gives a result, since the base is not used.
  if (base) e->fault("String.num_int64: a static method got a base");
  if (!args || count < 1 || !args[0]) return e->fault("String.num_int64: missing number");
  int64_t number = *static_cast<const int64_t *>(args[0]);
  // Arguments beyond the number are optional, and a null slot counts as left out: the base is then
  // 10 and the letters are lower case.
  int64_t radix = count >= 2 && args[1] ? *static_cast<const int64_t *>(args[1]) : 10;
  bool capitalize = count >= 3 && args[2] && *static_cast<const gdx_bool *>(args[2]);
  e->log_builtin("String.num_int64", "%lld base=%lld", static_cast<long long>(number), static_cast<long long>(radix));
  e->assign_string(result, num_int64(number, radix, capitalize), "String.num_int64");
}

static void packed_string_array_push_back(gdx_ptr base, const gdx_cptr *args, gdx_ptr result, int32_t count) {
  Engine::Impl *e = live();
  if (!e) return no_engine("PackedStringArray.push_back");
  std::lock_guard<std::mutex> lock(e->mu);
  // Arrays are known by the address of their place, so base has to be the very place where the
  // array was made; a copy of its bytes elsewhere is unknown.
  auto it = e->arrays.find(base);
  if (it == e->arrays.end()) return e->fault(format("PackedStringArray.push_back: unknown array %p", base));
  if (!args || count < 1 || !args[0]) return e->fault("PackedStringArray.push_back: missing argument");
  std::string text = e->string_text(args[0], "PackedStringArray.push_back");
  e->log_builtin("PackedStringArray.push_back", "\"%s\"", text.c_str());
  // The array gets its own entry with the same text, and the argument remains the caller's to
  // destroy.
  StringEntry *entry = e->make_string(text);
  // Empty text has no entry to mark, but its null handle is still appended, so the array grows by
  // one either way.
  if (entry) entry->held = true;
  it->second.items.push_back(entry);
  if (result) *static_cast<gdx_bool *>(result) = 1;
}

// ---- interface: lookups of the pointer operations ------------------------------------

namespace iface {

gdx_ptr_constructor variant_get_ptr_constructor(gdx_variant_type type, int32_t index) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant_get_ptr_constructor"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  e->logf("variant_get_ptr_constructor", "type=%d index=%d", type, index);
  static const gdx_ptr_constructor name_ctors[] = {string_name_constructor<0>, string_name_constructor<1>,
                                                   string_name_constructor<2>};
  static const gdx_ptr_constructor string_ctors[] = {string_constructor<0>, string_constructor<1>,
                                                     string_constructor<2>};
  // These names stand in the same order as the function tables above, because one index serves
  // both. A new constructor must be added at the same position in each, and the range check below
  // widened.
  static const char *const name_ctor_names[] = {"StringName()", "StringName(StringName)", "StringName(String)"};
  static const char *const string_ctor_names[] = {"String()", "String(String)", "String(StringName)"};
  // Comes before any table is indexed. An index outside 0 to 2 gives null with no fault, as an
  // unsupported type does.
  if (index < 0 || index > 2) return nullptr;
  if (type == GDX_TYPE_STRING_NAME) return e->lacks(name_ctor_names[index]) ? nullptr : name_ctors[index];
  if (type == GDX_TYPE_STRING) return e->lacks(string_ctor_names[index]) ? nullptr : string_ctors[index];
  return nullptr;
}

gdx_ptr_destructor variant_get_ptr_destructor(gdx_variant_type type) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant_get_ptr_destructor"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  e->logf("variant_get_ptr_destructor", "type=%d", type);
  // An operation that lacks() names is answered with null, just like an unsupported type, so the
  // library sees no difference between the two.
  if (type == GDX_TYPE_STRING_NAME) return e->lacks("~StringName") ? nullptr : string_name_destructor;
  if (type == GDX_TYPE_STRING) return e->lacks("~String") ? nullptr : string_destructor;
  return nullptr;
}

gdx_ptr_operator variant_get_ptr_operator_evaluator(gdx_operator op, gdx_variant_type a, gdx_variant_type b) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant_get_ptr_operator_evaluator"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  e->logf("variant_get_ptr_operator_evaluator", "op=%d a=%d b=%d", op, a, b);
  // Only String plus String, in that order, has an evaluator; any other operator or pair of types
  // gives null.
  if (op == GDX_OP_ADD && a == GDX_TYPE_STRING && b == GDX_TYPE_STRING)
    return e->lacks("String + String") ? nullptr : add_strings;
  return nullptr;
}

gdx_ptr_builtin_method variant_get_ptr_builtin_method(gdx_variant_type type, gdx_cptr method, gdx_int hash) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant_get_ptr_builtin_method"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  std::string name = e->name_text(method, "variant_get_ptr_builtin_method");
  e->logf("variant_get_ptr_builtin_method", "type=%d %s hash=%lld", type, name.c_str(),
          static_cast<long long>(hash));
  // The hash must match as well as the name, so a request made for another signature of num_int64
  // gets null rather than a function that would read its arguments differently.
  if (type == GDX_TYPE_STRING && name == "num_int64" && hash == GDX_HASH_STRING_NUM_INT64)
    return e->lacks("String.num_int64") ? nullptr : string_num_int64;
  if (type == GDX_TYPE_PACKED_STRING_ARRAY && name == "push_back")
    return e->lacks("PackedStringArray.push_back") ? nullptr : packed_string_array_push_back;
  return nullptr;
}

}  // namespace iface

// ---- engine values for tests ---------------------------------------------------------

void *Engine::new_string_name(const std::string &text) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto **cell = new void *(nullptr);
  NameEntry *entry = impl_->intern(text);
  impl_->acquire(entry, false);
  *cell = entry;
  // Registering the cell makes it the engine's: from here library_place answers false for it. The
  // reference above was taken with by_library false to match.
  impl_->name_cells.insert(cell);
  return cell;
}

// The cell and the String in it are two allocations, and destroy_string ends both. Empty text
// still gets a cell, holding a null handle.
void *Engine::new_string(const std::string &text) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto **cell = new void *(impl_->make_string(text));
  impl_->string_cells.insert(cell);
  return cell;
}

// Takes a cell, not a handle, and it need not be one the engine made. Null or unknown values are
// faults and read as empty text.
std::string Engine::string_name_text(const void *cell) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->name_text(cell, "string_name_text");
}

std::string Engine::string_text(const void *cell) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->string_text(cell, "string_text");
}

void Engine::destroy_string_name(void *cell) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto **c = static_cast<void **>(cell);
  // Erasing doubles as the check: a cell that is unknown or already destroyed is refused before it
  // is read or deleted.
  if (!impl_->name_cells.erase(c)) return impl_->fault("destroy_string_name: not an engine cell");
  impl_->release(*c, false, "destroy_string_name");
  delete c;
}

void Engine::destroy_string(void *cell) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto **c = static_cast<void **>(cell);
  if (!impl_->string_cells.erase(c)) return impl_->fault("destroy_string: not an engine cell");
  // Drops whatever handle the cell holds now, which is not always the one new_string put there, as
  // an assignment through the interface may have replaced it.
  impl_->drop_string(*c, "destroy_string");
  delete c;
}

}  // namespace standin
