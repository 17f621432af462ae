// String names, Strings and variants as the engine keeps them.
#include "standin_impl.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace standin {

// Keeps interned names, strings and tagged variants behind raw pointer handles and checks those
// handles against the engine's own tables. A null handle stands for empty text; names are shared
// and reference counted, while a string entry has one owner and is duplicated on copy. A variant
// is a block of bytes registered by its address, so it must be destroyed at the address where it
// was constructed. The entry points find the engine, lock its mutex and then call the Impl
// helpers, which take no lock themselves. Text is held as UTF-8, and bad input is reported through
// fault while the call carries on or returns a neutral value.
std::string format(const char *fmt, ...) {
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  // A negative result is an encoding or format error, and the buffer is then not used.
  if (n < 0) return {};
  // vsnprintf returns the length the full text would have had, not what was written. A 600
  // character result therefore gives n = 600, and the length is cut to the 511 characters that fit
  // before the terminator.
  return std::string(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

std::string text_or(const char *text, const char *fallback) { return text ? text : fallback; }

// ---- string names ------------------------------------------------------------

NameEntry *Engine::Impl::name_of(const void *handle, const char *where) {
  if (!handle) return nullptr;
  auto *entry = static_cast<const NameEntry *>(handle);
  if (names.count(entry)) return const_cast<NameEntry *>(entry);
  fault(format("%s: unknown StringName handle %p", where, handle));
  return nullptr;
}

// Returns the one entry for a text, creating it on first use, so equal names have equal handles.
// It takes no reference: a new entry is not acquired here, and callers follow up with acquire.
// Empty text gives null and never gets an entry.
NameEntry *Engine::Impl::intern(const std::string &text) {
  if (text.empty()) return nullptr;
  auto it = names_by_text.find(text);
  if (it != names_by_text.end()) return it->second;
  auto *entry = new NameEntry{text};
  // Both indexes must hold the entry: this one finds it by text, and the names set lets name_of
  // recognise its handle later.
  names_by_text.emplace(text, entry);
  names.insert(entry);
  return entry;
}

// Adds one reference and ignores the null empty name. The by_library flag affects only the
// recorded list, not the count, so references the engine takes for itself stay out of names_made.
void Engine::Impl::acquire(NameEntry *entry, bool by_library) {
  if (!entry) return;
  ++entry->refs;
  if (by_library && options.record_calls) names_made.push_back(entry->text);
}

void Engine::Impl::release(const void *handle, bool by_library, const char *where) {
  NameEntry *entry = name_of(handle, where);
  if (!entry) return;
  // The entry is not deleted when its count reaches zero, so its handle stays known. That is why
  // one release too many is caught here, with the name's text in the message, and not as an
  // unknown handle in name_of.
  if (entry->refs <= 0) {
    fault(format("%s: StringName \"%s\" released past zero", where, entry->text.c_str()));
    return;
  }
  --entry->refs;
  if (by_library && options.record_calls) names_released.push_back(entry->text);
}

// A cell belongs to the library unless new_string_name registered it in name_cells. The test uses
// the address of the cell holding the handle, not the handle itself, since one entry can be shared
// by both sides.
bool Engine::Impl::library_place(const void *place) const {
  return !name_cells.count(static_cast<void **>(const_cast<void *>(place)));
}

// Takes a pointer to a cell that holds a handle, not the handle. A null cell is a fault, but a
// cell holding null is the valid empty name; both return empty text.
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

void Engine::Impl::drop_string(const void *handle, const char *where) {
  StringEntry *entry = string_of(handle, where);
  if (!entry) return;
  // The entry leaves the set before it is freed, so string_of cannot accept the dead pointer
  // unless the allocator later reuses that address for a new string.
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

// Replaces the string in an existing cell. The cell must already hold null or a live String
// handle, because the old one is dropped first; raw memory would be taken for an unknown handle.
// The text must not refer into the entry being dropped, so callers pass a separate copy.
void Engine::Impl::assign_string(void *cell, const std::string &text, const char *where) {
  if (!cell) {
    fault(format("%s: null String result", where));
    return;
  }
  void *&handle = *static_cast<void **>(cell);
  drop_string(handle, where);
  handle = make_string(text);
}

// Encodes zero-terminated UTF-32 as UTF-8, choosing one to four bytes by the size of the code
// point. For example U+20AC falls in the three byte branch and becomes E2 82 AC.
std::string utf32_to_utf8(const char32_t *text) {
  std::string out;
  for (; *text; ++text) {
    char32_t c = *text;
    // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so each is replaced by
    // U+FFFD, and the result stays valid.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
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

// Latin-1 bytes equal the first 256 code points, so two UTF-8 bytes are the most one character
// needs: 0xE9 becomes C3 A9.
static std::string latin1_to_utf8(const char *text) {
  std::string out;
  for (; *text; ++text) {
    // Going through unsigned char matters where char is signed, since a byte such as 0xE9 would
    // otherwise be negative and pass the ASCII test.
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

// ---- numbers -----------------------------------------------------------------

int64_t string_to_int(const std::string &text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The negative side reaches one further than the positive side, so the magnitude limit depends
  // on the sign.
  uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned digit = unsigned(text[i] - '0');
    // The test comes before the multiplication so that it cannot overflow. With limit
    // 9223372036854775807 and digit 8, the bound is 922337203685477579; a value of
    // 922337203685477580 exceeds it and clamps, while digit 7 still fits.
    if (value > (limit - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
    value = value * 10 + digit;
  }
  // A magnitude of 2^63 does not fit in int64_t, so it is mapped to INT64_MIN directly instead of
  // being cast and negated.
  if (negative) return value == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(value);
  return int64_t(value);
}

// Converts with clamping, because casting a NaN or an out of range double to an integer is
// undefined in C++.
int64_t float_to_int(double f) {
  if (std::isnan(f)) return 0;
  // INT64_MAX has no exact double, so the bound is 2^63 itself, and reaching it is already too
  // large. The lower bound, -2^63, is exact and fits, hence the strict comparison on the next
  // test.
  if (f >= 9223372036854775808.0) return INT64_MAX;
  if (f < -9223372036854775808.0) return INT64_MIN;
  return int64_t(f);  // in range now, so truncation is defined
}

std::string num_int64(int64_t number, int64_t base, bool capitalize_hex) {
  // The digit tables hold 36 symbols, and a base below 2 would divide by zero or never finish, so
  // other bases give empty text.
  if (base < 2 || base > 36) return {};
  // Subtracting in unsigned arithmetic gives the right magnitude even for INT64_MIN, whose
  // negation would overflow a signed type.
  uint64_t magnitude = number < 0 ? 0 - uint64_t(number) : uint64_t(number);
  const char *digits = capitalize_hex ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      : "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // Digits come out lowest first and are inserted at the front: 255 in base 16 gives "f", then
  // "ff". The body runs before the test so that zero still yields "0".
  do {
    out.insert(out.begin(), digits[magnitude % uint64_t(base)]);
    magnitude /= uint64_t(base);
  } while (magnitude);
  if (number < 0) out.insert(out.begin(), '-');
  return out;
}

static std::string float_text(double f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  std::string out = format("%.14g", f);
  // Keeps a float recognisable as one: 3.0 prints as "3" and becomes "3.0", while "0.5" and
  // "1e+20" already show it and stay as they are.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

// ---- variants ----------------------------------------------------------------

static bool known_variant_type(uint32_t type) {
  switch (type) {
    case GDX_TYPE_NIL: case GDX_TYPE_BOOL: case GDX_TYPE_INT: case GDX_TYPE_FLOAT:
    case GDX_TYPE_STRING: case GDX_TYPE_STRING_NAME: case GDX_TYPE_OBJECT:
      return true;
    default:
      return false;
  }
}

static VariantBytes nil_bytes() {
  VariantBytes v{};
  v.type = GDX_TYPE_NIL;
  v.tag = kVariantTag;
  return v;
}

// Checks raw bytes before anything trusts them: the tag, the type, and then any name or string
// handle. On failure it returns false with out left as nil, so callers that ignore the result
// simply continue with nil.
bool Engine::Impl::read_variant(const void *v, VariantBytes &out, const char *where) {
  out = nil_bytes();
  if (!v) {
    fault(format("%s: null variant pointer", where));
    return false;
  }
  VariantBytes bytes;
  // Copying the bytes out means the memory need not hold a properly aligned or constructed
  // VariantBytes before the tag has been checked.
  std::memcpy(&bytes, v, sizeof bytes);
  if (bytes.tag != kVariantTag || !known_variant_type(bytes.type)) {
    fault(format("%s: %p is not a constructed variant", where, v));
    return false;
  }
  // A null payload is an empty string, so only a non-null handle needs to be known.
  if (bytes.type == GDX_TYPE_STRING && bytes.u.p && !string_of(bytes.u.p, where)) return false;
  if (bytes.type == GDX_TYPE_STRING_NAME && bytes.u.p && !name_of(bytes.u.p, where)) return false;
  out = bytes;
  return true;
}

// Gives the copy its own payload, which the receiver must later give up. Strings are duplicated
// and marked held; names share the entry and gain a reference plus a held count. Other types,
// including object pointers, are copied as plain bytes.
VariantBytes Engine::Impl::copy_payload(const VariantBytes &v) {
  VariantBytes out = v;
  if (v.type == GDX_TYPE_STRING) {
    StringEntry *entry = string_of(v.u.p, "variant copy");
    StringEntry *copy = make_string(entry ? entry->text : std::string());
    if (copy) copy->held = true;
    out.u.p = copy;
  } else if (v.type == GDX_TYPE_STRING_NAME) {
    NameEntry *entry = name_of(v.u.p, "variant copy");
    if (entry) {
      acquire(entry, false);
      // held counts the references that sit inside variants. It rises together with refs here and
      // must fall together with it in destroy_variant.
      ++entry->held;
    }
    out.u.p = entry;
  }
  return out;
}

// Takes over the payload in v, so callers must pass one made by copy_payload or bytes_of, not one
// borrowed from another variant. by_engine is remembered under the address and later decides who
// frees the storage.
void Engine::Impl::construct_variant(void *dst, const VariantBytes &v, bool by_engine, const char *where) {
  if (!dst) {
    fault(format("%s: null variant destination", where));
    // With nowhere to store the variant, the payload it owns is given back here, so a null
    // destination leaves the string and name counts as they were before the copy.
    VariantBytes lost = v;  // release what would have gone in
    if (lost.type == GDX_TYPE_STRING) drop_string(lost.u.p, where);
    if (lost.type == GDX_TYPE_STRING_NAME && lost.u.p) {
      --static_cast<NameEntry *>(lost.u.p)->held;
      release(lost.u.p, false, where);
    }
    return;
  }
  if (variants.count(dst))
    fault(format("%s: variant at %p constructed again before it was destroyed", where, dst));
  std::memcpy(dst, &v, sizeof v);
  variants[dst] = by_engine;
}

// Ends a variant at its registered address and gives up its payload. An unregistered address is
// reported without being read, which also covers a second destroy of the same variant.
void Engine::Impl::destroy_variant(void *v, const char *where) {
  auto it = variants.find(v);
  if (it == variants.end()) {
    fault(format("%s: %p is not a live variant", where, v));
    return;
  }
  variants.erase(it);
  VariantBytes bytes;
  std::memcpy(&bytes, v, sizeof bytes);
  if (bytes.tag == kVariantTag && bytes.type == GDX_TYPE_STRING) {
    drop_string(bytes.u.p, where);
  } else if (bytes.tag == kVariantTag && bytes.type == GDX_TYPE_STRING_NAME && bytes.u.p) {
    // held is lowered before release, undoing the pair of increments made when the payload was
    // created. Name references in variants were taken as the engine's own, so release is told
    // false too.
    if (NameEntry *entry = name_of(bytes.u.p, where)) --entry->held;
    release(bytes.u.p, false, where);
  }
  bytes = nil_bytes();
  // Clearing the tag makes read_variant refuse this memory until something is constructed there
  // again.
  bytes.tag = 0;  // a destroyed variant reads as garbage
  std::memcpy(v, &bytes, sizeof bytes);
}

// Builds variant bytes from a test value with a payload of their own, ready to hand to
// construct_variant. Empty text leaves the pointer null, and a type with no case here becomes nil.
VariantBytes Engine::Impl::bytes_of(const Value &value) {
  VariantBytes v = nil_bytes();
  v.type = uint32_t(value.type);
  switch (value.type) {
    case GDX_TYPE_BOOL: v.u.b = value.b ? 1 : 0; break;
    case GDX_TYPE_INT: v.u.i = value.i; break;
    case GDX_TYPE_FLOAT: v.u.f = value.f; break;
    case GDX_TYPE_STRING:
      if (StringEntry *entry = make_string(value.s)) {
        entry->held = true;
        v.u.p = entry;
      }
      break;
    case GDX_TYPE_STRING_NAME:
      if (NameEntry *entry = intern(value.s)) {
        acquire(entry, false);
        ++entry->held;
        v.u.p = entry;
      }
      break;
    case GDX_TYPE_OBJECT: v.u.p = value.o; break;
    default: v.type = GDX_TYPE_NIL; break;
  }
  return v;
}

// Copies text out of the entries and takes no reference, so the result stays usable after the
// variant is destroyed.
Value Engine::Impl::value_of(const VariantBytes &v) {
  Value out;
  out.type = gdx_variant_type(v.type);
  switch (v.type) {
    case GDX_TYPE_BOOL: out.b = v.u.b != 0; break;
    case GDX_TYPE_INT: out.i = v.u.i; break;
    case GDX_TYPE_FLOAT: out.f = v.u.f; break;
    case GDX_TYPE_STRING: {
      StringEntry *entry = string_of(v.u.p, "variant read");
      out.s = entry ? entry->text : std::string();
      break;
    }
    case GDX_TYPE_STRING_NAME: {
      NameEntry *entry = name_of(v.u.p, "variant read");
      out.s = entry ? entry->text : std::string();
      break;
    }
    case GDX_TYPE_OBJECT: out.o = v.u.p; break;
    default: break;
  }
  return out;
}

// ---- the engine's conversions --------------------------------------------------

int64_t variant_to_int(const VariantBytes &v, const std::string &text) {
  switch (v.type) {
    case GDX_TYPE_INT: return v.u.i;
    case GDX_TYPE_BOOL: return v.u.b ? 1 : 0;
    case GDX_TYPE_FLOAT: return float_to_int(v.u.f);
    case GDX_TYPE_STRING: return string_to_int(text);
    default: return 0;
  }
}

static std::string payload_text(Engine::Impl *e, const VariantBytes &v) {
  switch (v.type) {
    case GDX_TYPE_STRING: {
      StringEntry *entry = e->string_of(v.u.p, "variant conversion");
      return entry ? entry->text : std::string();
    }
    case GDX_TYPE_STRING_NAME: {
      NameEntry *entry = e->name_of(v.u.p, "variant conversion");
      return entry ? entry->text : std::string();
    }
    default:
      return {};
  }
}

static std::string variant_as_text(Engine::Impl *e, const VariantBytes &v) {
  switch (v.type) {
    case GDX_TYPE_NIL: return "<null>";
    case GDX_TYPE_BOOL: return v.u.b ? "true" : "false";
    case GDX_TYPE_INT: return format("%lld", static_cast<long long>(v.u.i));
    case GDX_TYPE_FLOAT: return float_text(v.u.f);
    // A null object reads as "<null>", the same text as nil.
    case GDX_TYPE_OBJECT: return v.u.p ? format("<Object#%p>", v.u.p) : "<null>";
    default: return payload_text(e, v);
  }
}

static double variant_to_float(Engine::Impl *e, const VariantBytes &v) {
  switch (v.type) {
    case GDX_TYPE_FLOAT: return v.u.f;
    case GDX_TYPE_INT: return double(v.u.i);
    case GDX_TYPE_BOOL: return v.u.b ? 1.0 : 0.0;
    // strtod parses the longest numeric prefix, so "1.5x" gives 1.5 and text without a number
    // gives 0.
    case GDX_TYPE_STRING: return std::strtod(payload_text(e, v).c_str(), nullptr);
    default: return 0.0;
  }
}

static bool variant_to_bool(const VariantBytes &v) {
  switch (v.type) {
    case GDX_TYPE_BOOL: return v.u.b != 0;
    case GDX_TYPE_INT: return v.u.i != 0;
    case GDX_TYPE_FLOAT: return v.u.f != 0.0;
    // Empty strings and names are stored as null handles, so this pointer test means "not empty"
    // for text. The string "0" is therefore true.
    case GDX_TYPE_STRING: case GDX_TYPE_STRING_NAME: case GDX_TYPE_OBJECT: return v.u.p != nullptr;
    default: return false;
  }
}

// ---- interface: string names and Strings ----------------------------------------

namespace iface {

// Writes a new name handle into dest without reading what was there, so dest may be raw memory.
// Null text is a fault but still produces the empty name, leaving dest with a value that can be
// destroyed.
void string_name_new_with_latin1_chars(gdx_ptr dest, const char *text, gdx_bool is_static) {
  Engine::Impl *e = live();
  if (!e) return no_engine("string_name_new_with_latin1_chars");
  std::lock_guard<std::mutex> lock(e->mu);
  std::string utf8 = text ? latin1_to_utf8(text) : std::string();
  e->log("string_name_new_with_latin1_chars", format("\"%s\" static=%d", utf8.c_str(), is_static));
  if (!text) e->fault("string_name_new_with_latin1_chars: null text");
  if (!dest) return e->fault("string_name_new_with_latin1_chars: null destination");
  NameEntry *entry = e->intern(utf8);
  e->acquire(entry, e->library_place(dest));
  *static_cast<void **>(dest) = entry;
}

// The caller becomes the owner of the new entry and must give it back through the String
// destructor. Any previous handle in dest is overwritten and not dropped.
void string_new_with_latin1_chars(gdx_ptr dest, const char *text) {
  Engine::Impl *e = live();
  if (!e) return no_engine("string_new_with_latin1_chars");
  std::lock_guard<std::mutex> lock(e->mu);
  std::string utf8 = text ? latin1_to_utf8(text) : std::string();
  e->log("string_new_with_latin1_chars", format("\"%s\"", utf8.c_str()));
  if (!text) e->fault("string_new_with_latin1_chars: null text");
  if (!dest) return e->fault("string_new_with_latin1_chars: null destination");
  *static_cast<void **>(dest) = e->make_string(utf8);
}

void string_new_with_utf32_chars(gdx_ptr dest, const char32_t *text) {
  Engine::Impl *e = live();
  if (!e) return no_engine("string_new_with_utf32_chars");
  std::lock_guard<std::mutex> lock(e->mu);
  std::string utf8 = text ? utf32_to_utf8(text) : std::string();
  e->log("string_new_with_utf32_chars", format("\"%s\"", utf8.c_str()));
  if (!text) e->fault("string_new_with_utf32_chars: null text");
  if (!dest) return e->fault("string_new_with_utf32_chars: null destination");
  *static_cast<void **>(dest) = e->make_string(utf8);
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
  // A missing argument still sets the destination to null, the empty value, so that a destructor
  // run on it later finds nothing to release.
  if (needs_arg && (!args || !args[0])) {
    e->fault(format("%s: missing argument", where));
    *static_cast<void **>(dest) = nullptr;
    return false;
  }
  return true;
}

// Index picks the overload at compile time: 0 makes an empty name, 1 shares the entry of another
// StringName, and 2 interns the text of a String. The new reference is taken in every case, and
// acquire ignores it when the result is empty.
template <int Index>
static void string_name_constructor(gdx_ptr dest, const gdx_cptr *args) {
  Engine::Impl *e = live();
  if (!e) return no_engine("StringName constructor");
  std::lock_guard<std::mutex> lock(e->mu);
  const char *where = Index == 0 ? "StringName()" : Index == 1 ? "StringName(StringName)" : "StringName(String)";
  if (!constructor_arguments(e, dest, args, Index != 0, where)) return;
  NameEntry *entry = nullptr;
  if (Index == 1) entry = e->name_of(*static_cast<void *const *>(args[0]), where);
  if (Index == 2) entry = e->intern(e->string_text(args[0], where));
  e->acquire(entry, e->library_place(dest));
  *static_cast<void **>(dest) = entry;
}

// Follows the same numbering, but always produces a separate entry. Even copying a String from a
// String allocates, so either one can be destroyed first.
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
  *static_cast<void **>(dest) = e->make_string(text);
}

static void string_name_destructor(gdx_ptr value) {
  Engine::Impl *e = live();
  if (!e) return no_engine("StringName destructor");
  std::lock_guard<std::mutex> lock(e->mu);
  if (!value) return e->fault("StringName destructor: null pointer");
  void *&handle = *static_cast<void **>(value);
  if (!handle) return;
  // The place is tested with the address of the cell, because that is what name_cells records.
  // Setting the handle to null afterwards makes a repeated destructor call harmless.
  e->release(handle, e->library_place(value), "StringName destructor");
  handle = nullptr;
}

static void string_destructor(gdx_ptr value) {
  Engine::Impl *e = live();
  if (!e) return no_engine("String destructor");
  std::lock_guard<std::mutex> lock(e->mu);
  if (!value) return e->fault("String destructor: null pointer");
  void *&handle = *static_cast<void **>(value);
  e->drop_string(handle, "String destructor");
  handle = nullptr;
}

static void add_strings(gdx_cptr a, gdx_cptr b, gdx_ptr result) {
  Engine::Impl *e = live();
  if (!e) return no_engine("String + String");
  std::lock_guard<std::mutex> lock(e->mu);
  // The joined text is complete before the result is touched, so the result may be the same cell
  // as either operand even though assign_string drops its old string.
  std::string text = e->string_text(a, "String + String") + e->string_text(b, "String + String");
  e->assign_string(result, text, "String + String");
}

static void string_num_int64(gdx_ptr base, const gdx_cptr *args, gdx_ptr result, int32_t count) {
  Engine::Impl *e = live();
  if (!e) return no_engine("String.num_int64");
  std::lock_guard<std::mutex> lock(e->mu);
  // A base is reported but does not stop the call, since the number is still there to convert.
  if (base) e->fault("String.num_int64: a static method got a base");
  if (!args || count < 1 || !args[0]) return e->fault("String.num_int64: missing number");
  int64_t number = *static_cast<const int64_t *>(args[0]);
  // The optional arguments count as given only if count covers them and their pointer is set;
  // otherwise the radix is 10 and the digits are lower case. The result cell must hold a valid
  // String or null, as assign_string requires.
  int64_t radix = count >= 2 && args[1] ? *static_cast<const int64_t *>(args[1]) : 10;
  bool capitalize = count >= 3 && args[2] && *static_cast<const gdx_bool *>(args[2]);
  e->assign_string(result, num_int64(number, radix, capitalize), "String.num_int64");
}

static void packed_string_array_push_back(gdx_ptr base, const gdx_cptr *args, gdx_ptr result, int32_t count) {
  Engine::Impl *e = live();
  if (!e) return no_engine("PackedStringArray.push_back");
  std::lock_guard<std::mutex> lock(e->mu);
  auto it = e->arrays.find(base);
  if (it == e->arrays.end()) return e->fault(format("PackedStringArray.push_back: unknown array %p", base));
  if (!args || count < 1 || !args[0]) return e->fault("PackedStringArray.push_back: missing argument");
  std::string text = e->string_text(args[0], "PackedStringArray.push_back");
  e->log("PackedStringArray.push_back", format("\"%s\"", text.c_str()));
  // The array gets its own copy, so the caller keeps and destroys its argument as usual. An empty
  // string is pushed as a null item and still takes a place in the array.
  StringEntry *entry = e->make_string(text);
  if (entry) entry->held = true;
  it->second.items.push_back(entry);
  if (result) *static_cast<gdx_bool *>(result) = 1;
}

// ---- interface: variants ----------------------------------------------------------

namespace iface {

void variant_new_nil(gdx_ptr dest) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant_new_nil");
  std::lock_guard<std::mutex> lock(e->mu);
  e->log("variant_new_nil");
  e->construct_variant(dest, nil_bytes(), false, "variant_new_nil");
}

void variant_new_copy(gdx_ptr dest, gdx_cptr src) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant_new_copy");
  std::lock_guard<std::mutex> lock(e->mu);
  e->log("variant_new_copy");
  VariantBytes v;
  // The return value is not needed: if the source is bad, v is nil, and dest is still constructed
  // and must be destroyed like any other variant.
  e->read_variant(src, v, "variant_new_copy");
  e->construct_variant(dest, e->copy_payload(v), false, "variant_new_copy");
}

void variant_destroy(gdx_ptr v) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant_destroy");
  std::lock_guard<std::mutex> lock(e->mu);
  e->log("variant_destroy");
  e->destroy_variant(v, "variant_destroy");
}

gdx_ptr_constructor variant_get_ptr_constructor(gdx_variant_type type, int32_t index) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant_get_ptr_constructor"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  e->log("variant_get_ptr_constructor", format("type=%d index=%d", type, index));
  static const gdx_ptr_constructor name_ctors[] = {string_name_constructor<0>, string_name_constructor<1>,
                                                   string_name_constructor<2>};
  static const gdx_ptr_constructor string_ctors[] = {string_constructor<0>, string_constructor<1>,
                                                     string_constructor<2>};
  // One range check serves both tables, which have three entries each, so a longer table needs its
  // own bound.
  if (index < 0 || index > 2) return nullptr;
  if (type == GDX_TYPE_STRING_NAME) return name_ctors[index];
  if (type == GDX_TYPE_STRING) return string_ctors[index];
  return nullptr;
}

gdx_ptr_destructor variant_get_ptr_destructor(gdx_variant_type type) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant_get_ptr_destructor"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  e->log("variant_get_ptr_destructor", format("type=%d", type));
  if (type == GDX_TYPE_STRING_NAME) return string_name_destructor;
  if (type == GDX_TYPE_STRING) return string_destructor;
  return nullptr;
}

// Adding two Strings is the only pair supported; any other combination returns null, which the
// caller has to check.
gdx_ptr_operator variant_get_ptr_operator_evaluator(gdx_operator op, gdx_variant_type a, gdx_variant_type b) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant_get_ptr_operator_evaluator"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  e->log("variant_get_ptr_operator_evaluator", format("op=%d a=%d b=%d", op, a, b));
  if (op == GDX_OP_ADD && a == GDX_TYPE_STRING && b == GDX_TYPE_STRING) return add_strings;
  return nullptr;
}

gdx_ptr_builtin_method variant_get_ptr_builtin_method(gdx_variant_type type, gdx_cptr method, gdx_int hash) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant_get_ptr_builtin_method"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  std::string name = e->name_text(method, "variant_get_ptr_builtin_method");
  e->log("variant_get_ptr_builtin_method",
         format("type=%d %s hash=%lld", type, name.c_str(), static_cast<long long>(hash)));
  // num_int64 is handed out only if both the name and the hash match, so asking with a different
  // hash gives null.
  if (type == GDX_TYPE_STRING && name == "num_int64" && hash == GDX_HASH_STRING_NUM_INT64) return string_num_int64;
  if (type == GDX_TYPE_PACKED_STRING_ARRAY && name == "push_back") return packed_string_array_push_back;
  return nullptr;
}

}  // namespace iface

// ---- interface: conversions to and from variants ----------------------------------

template <gdx_variant_type Type>
static void from_type(gdx_ptr dest, gdx_ptr value) {
  // Each instantiation reads value as the C type that belongs to Type and builds a variant from it
  // at dest. The value is only borrowed: text payloads are copied, so the caller still destroys
  // its own String or StringName.
  Engine::Impl *e = live();
  if (!e) return no_engine("variant from type");
  std::lock_guard<std::mutex> lock(e->mu);
  const char *where = "variant from type";
  if (!value) return e->fault(format("%s %d: null value", where, Type));
  VariantBytes v = nil_bytes();
  v.type = Type;
  switch (Type) {
    case GDX_TYPE_BOOL: v.u.b = *static_cast<const gdx_bool *>(value) ? 1 : 0; break;
    case GDX_TYPE_INT: v.u.i = *static_cast<const int64_t *>(value); break;
    case GDX_TYPE_FLOAT: v.u.f = *static_cast<const double *>(value); break;
    case GDX_TYPE_OBJECT: v.u.p = *static_cast<void *const *>(value); break;
    case GDX_TYPE_STRING: {
      // At this point v holds the caller's own handle. copy_payload must replace it before
      // construct_variant, or destroying the variant would free a string the caller still owns.
      std::memcpy(&v.u.p, value, sizeof v.u.p);
      v.type = GDX_TYPE_STRING;
      v = e->copy_payload(v);
      break;
    }
    case GDX_TYPE_STRING_NAME: {
      std::memcpy(&v.u.p, value, sizeof v.u.p);
      v = e->copy_payload(v);
      break;
    }
    default: break;
  }
  e->construct_variant(dest, v, false, where);
}

// Converts whatever the variant holds into Type, not just a variant of the same type, and leaves
// the variant unchanged. The result is written over dest without releasing an earlier value there.
template <gdx_variant_type Type>
static void to_type(gdx_ptr dest, gdx_ptr variant) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant to type");
  std::lock_guard<std::mutex> lock(e->mu);
  const char *where = "variant to type";
  VariantBytes v;
  // An unreadable variant becomes nil and the conversion goes on, so dest is still set: 0, false,
  // a null object, or the text "<null>".
  e->read_variant(variant, v, where);
  if (!dest) return e->fault(format("%s %d: null destination", where, Type));
  switch (Type) {
    case GDX_TYPE_BOOL: *static_cast<gdx_bool *>(dest) = variant_to_bool(v) ? 1 : 0; break;
    case GDX_TYPE_INT: *static_cast<int64_t *>(dest) = variant_to_int(v, payload_text(e, v)); break;
    case GDX_TYPE_FLOAT: *static_cast<double *>(dest) = variant_to_float(e, v); break;
    case GDX_TYPE_OBJECT:
      *static_cast<void **>(dest) = v.type == GDX_TYPE_OBJECT ? v.u.p : nullptr;
      break;
    case GDX_TYPE_STRING: *static_cast<void **>(dest) = e->make_string(variant_as_text(e, v)); break;
    // The text form is interned, so an int variant of 5 becomes the name "5". The reference
    // belongs to the cell at dest and is released by its destructor.
    case GDX_TYPE_STRING_NAME: {
      NameEntry *entry = e->intern(variant_as_text(e, v));
      e->acquire(entry, e->library_place(dest));
      *static_cast<void **>(dest) = entry;
      break;
    }
    default: break;
  }
}

namespace iface {

gdx_from_type_fn get_variant_from_type_constructor(gdx_variant_type type) {
  Engine::Impl *e = live();
  if (!e) return no_engine("get_variant_from_type_constructor"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  e->log("get_variant_from_type_constructor", format("type=%d", type));
  switch (type) {
    case GDX_TYPE_BOOL: return from_type<GDX_TYPE_BOOL>;
    case GDX_TYPE_INT: return from_type<GDX_TYPE_INT>;
    case GDX_TYPE_FLOAT: return from_type<GDX_TYPE_FLOAT>;
    case GDX_TYPE_STRING: return from_type<GDX_TYPE_STRING>;
    case GDX_TYPE_STRING_NAME: return from_type<GDX_TYPE_STRING_NAME>;
    case GDX_TYPE_OBJECT: return from_type<GDX_TYPE_OBJECT>;
    default: return nullptr;
  }
}

gdx_to_type_fn get_variant_to_type_constructor(gdx_variant_type type) {
  Engine::Impl *e = live();
  if (!e) return no_engine("get_variant_to_type_constructor"), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  e->log("get_variant_to_type_constructor", format("type=%d", type));
  switch (type) {
    case GDX_TYPE_BOOL: return to_type<GDX_TYPE_BOOL>;
    case GDX_TYPE_INT: return to_type<GDX_TYPE_INT>;
    case GDX_TYPE_FLOAT: return to_type<GDX_TYPE_FLOAT>;
    case GDX_TYPE_STRING: return to_type<GDX_TYPE_STRING>;
    case GDX_TYPE_STRING_NAME: return to_type<GDX_TYPE_STRING_NAME>;
    case GDX_TYPE_OBJECT: return to_type<GDX_TYPE_OBJECT>;
    default: return nullptr;
  }
}

}  // namespace iface

// ---- engine values for tests ---------------------------------------------------------

void *Engine::new_string_name(const std::string &text) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto **cell = new void *(nullptr);
  NameEntry *entry = impl_->intern(text);
  impl_->acquire(entry, false);
  *cell = entry;
  impl_->name_cells.insert(cell);
  return cell;
}

void *Engine::new_string(const std::string &text) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto **cell = new void *(impl_->make_string(text));
  impl_->string_cells.insert(cell);
  return cell;
}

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
  // The cell is read only after it has been found and removed from the set, so a foreign or
  // already destroyed pointer is reported without being dereferenced.
  if (!impl_->name_cells.erase(c)) return impl_->fault("destroy_string_name: not an engine cell");
  impl_->release(*c, false, "destroy_string_name");
  delete c;
}

void Engine::destroy_string(void *cell) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto **c = static_cast<void **>(cell);
  // Taking the cell out of string_cells first gives the same protection against reading or
  // deleting an unknown pointer.
  if (!impl_->string_cells.erase(c)) return impl_->fault("destroy_string: not an engine cell");
  impl_->drop_string(*c, "destroy_string");
  delete c;
}

// The variant is registered with by_engine true, which later tells destroy_variant that the
// storage was allocated here and has to be deleted.
void *Engine::new_variant(const Value &value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto *v = new VariantBytes;
  impl_->construct_variant(v, impl_->bytes_of(value), true, "new_variant");
  return v;
}

// An invalid variant is reported and comes back as a nil value.
Value Engine::variant_value(const void *variant) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  VariantBytes v;
  impl_->read_variant(variant, v, "variant_value");
  return impl_->value_of(v);
}

void Engine::destroy_variant(void *variant) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->variants.find(variant);
  // Ownership has to be read before the next call, which erases the record. Variants the library
  // constructed lose only their payload, since their storage belongs to the library.
  bool ours = it != impl_->variants.end() && it->second;
  impl_->destroy_variant(variant, "destroy_variant");
  if (ours) delete static_cast<VariantBytes *>(variant);
}

}  // namespace standin
