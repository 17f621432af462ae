// Variants: the engine's 24-byte layout, their life, and the engine's
// conversions between variants and plain values.
#include "standin_impl.hpp"

#include <cmath>
#include <cstdlib>

namespace standin {

int64_t float_to_int(double f) {
  if (std::isnan(f)) return 0;
  // 2^63 is exact as a double but one more than INT64_MAX, so equality must saturate too. The
  // lower bound, -2^63, is INT64_MIN itself, so it passes on to the cast.
  if (f >= 9223372036854775808.0) return INT64_MAX;
  if (f < -9223372036854775808.0) return INT64_MIN;
  return int64_t(f);  // in range now, so truncation is defined
}

static std::string float_text(double f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  std::string out = format("%.14g", f);
  // %.14g drops the point from whole numbers, so 3.0 prints as "3" and becomes "3.0" here, while
  // 1e+20 already has its "e" and stays as it is.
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

// Sets out to nil before any check and to the real bytes only after the last one, so a caller may
// ignore the result and carry on with a nil. A null pointer, a wrong tag or an unlisted type is
// recorded as a fault.
bool Engine::Impl::read_variant(const void *v, VariantBytes &out, const char *where) {
  out = nil_bytes();
  if (!v) {
    fault(format("%s: null variant pointer", where));
    return false;
  }
  VariantBytes bytes;
  std::memcpy(&bytes, v, sizeof bytes);
  if (bytes.tag != kVariantTag || !known_variant_type(bytes.type)) {
    fault(format("%s: %p is not a constructed variant", where, v));
    return false;
  }
  // A null payload pointer is accepted for String and StringName; only a non-null one has to
  // resolve to an entry.
  if (bytes.type == GDX_TYPE_STRING && bytes.u.p && !string_of(bytes.u.p, where)) return false;
  if (bytes.type == GDX_TYPE_STRING_NAME && bytes.u.p && !name_of(bytes.u.p, where)) return false;
  out = bytes;
  return true;
}

// Gives a second variant its own hold on the payload. A String gets a new entry with the same
// text, a StringName shares the entry with one more reference and one more in held, and other
// types, objects included, are copied bit for bit with no reference taken. The result should go to
// construct_variant, which takes that hold over.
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
      ++entry->held;
    }
    out.u.p = entry;
  }
  return out;
}

// Takes over the payload in v, so the caller must not release it afterwards. The by_engine flag is
// kept in the variants map beside the address, and Engine::destroy_variant uses it to tell whether
// the memory is its own to delete.
void Engine::Impl::construct_variant(void *dst, const VariantBytes &v, bool by_engine, const char *where) {
  if (!dst) {
    fault(format("%s: null variant destination", where));
    VariantBytes lost = v;  // release what would have gone in
    if (lost.type == GDX_TYPE_STRING) drop_string(lost.u.p, where);
    if (lost.type == GDX_TYPE_STRING_NAME && lost.u.p) {
      // Undoes what copy_payload or bytes_of did for a name, in the same order as destroy_variant:
      // held goes down first, then the reference.
      --static_cast<NameEntry *>(lost.u.p)->held;
      release(lost.u.p, false, where);
    }
    return;
  }
  // Records the fault but still constructs, and the new by_engine flag replaces the old one.
  if (variants.count(dst))
    fault(format("%s: variant at %p constructed again before it was destroyed", where, dst));
  std::memcpy(dst, &v, sizeof v);
  variants[dst] = by_engine;
}

// The variants map, not the bytes, decides whether v is live. A second destroy or a stray pointer
// therefore ends in a fault before the memory is read.
void Engine::Impl::destroy_variant(void *v, const char *where) {
  auto it = variants.find(v);
  if (it == variants.end()) {
    fault(format("%s: %p is not a live variant", where, v));
    return;
  }
  variants.erase(it);
  VariantBytes bytes;
  std::memcpy(&bytes, v, sizeof bytes);
  // The bytes sit in memory the caller can write to, so the payload is let go only if the tag
  // still holds.
  if (bytes.tag == kVariantTag && bytes.type == GDX_TYPE_STRING) {
    drop_string(bytes.u.p, where);
  } else if (bytes.tag == kVariantTag && bytes.type == GDX_TYPE_STRING_NAME && bytes.u.p) {
    if (NameEntry *entry = name_of(bytes.u.p, where)) --entry->held;
    release(bytes.u.p, false, where);
  }
  bytes = nil_bytes();
  bytes.tag = 0;  // a destroyed variant reads as garbage
  std::memcpy(v, &bytes, sizeof bytes);
}

// Builds a variant's bytes from a plain value, with the payload already held as copy_payload would
// leave it, ready for construct_variant. A type outside the cases becomes nil.
VariantBytes Engine::Impl::bytes_of(const Value &value) {
  VariantBytes v = nil_bytes();
  v.type = uint32_t(value.type);
  switch (value.type) {
    case GDX_TYPE_BOOL: v.u.b = value.b ? 1 : 0; break;
    case GDX_TYPE_INT: v.u.i = value.i; break;
    case GDX_TYPE_FLOAT: v.u.f = value.f; break;
    case GDX_TYPE_STRING:
      // If no entry comes back, the type stays String and the pointer stays the null that
      // nil_bytes put there.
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

// Copies text out of the entry, so the Value stays good after the variant is destroyed. An object
// comes out as the bare pointer, with no reference taken.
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
  // The text counts only for a String; the caller fetches it beforehand, so no engine is needed
  // here. A StringName gives 0, as nil and objects do.
  switch (v.type) {
    case GDX_TYPE_INT: return v.u.i;
    case GDX_TYPE_BOOL: return v.u.b ? 1 : 0;
    case GDX_TYPE_FLOAT: return float_to_int(v.u.f);
    case GDX_TYPE_STRING: return string_to_int(text);
    default: return 0;
  }
}

// Other types give empty text, which lets to_type call this before it knows whether the variant
// holds any.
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
    case GDX_TYPE_OBJECT: return v.u.p ? format("<Object#%p>", v.u.p) : "<null>";
    default: return payload_text(e, v);
  }
}

// strtod reads the leading number and gives 0 if there is none: "2.5abc" becomes 2.5 and "abc"
// becomes 0. A StringName is not parsed and gives 0.
static double variant_to_float(Engine::Impl *e, const VariantBytes &v) {
  switch (v.type) {
    case GDX_TYPE_FLOAT: return v.u.f;
    case GDX_TYPE_INT: return double(v.u.i);
    case GDX_TYPE_BOOL: return v.u.b ? 1.0 : 0.0;
    case GDX_TYPE_STRING: return std::strtod(payload_text(e, v).c_str(), nullptr);
    default: return 0.0;
  }
}

static bool variant_to_bool(const VariantBytes &v) {
  switch (v.type) {
    case GDX_TYPE_BOOL: return v.u.b != 0;
    case GDX_TYPE_INT: return v.u.i != 0;
    case GDX_TYPE_FLOAT: return v.u.f != 0.0;
    // Truth here is a non-null payload pointer; the text itself is not looked at.
    case GDX_TYPE_STRING: case GDX_TYPE_STRING_NAME: case GDX_TYPE_OBJECT: return v.u.p != nullptr;
    default: return false;
  }
}

// ---- interface: variants ----------------------------------------------------------

namespace iface {

void variant_new_nil(gdx_ptr dest) {
  // The pattern of the interface functions here: find the live engine, report if there is none,
  // then lock mu before touching the shared records. The Impl helpers shown in this file take no
  // lock themselves, and must not, since std::mutex can't be locked twice by one thread.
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
  // The result can be ignored: a bad source has left its fault and a nil in v, so dest still
  // becomes a constructed variant that can be destroyed later.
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

}  // namespace iface

// ---- interface: conversions to and from variants ----------------------------------

template <gdx_variant_type Type>
static void from_type(gdx_ptr dest, gdx_ptr value) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant from type");
  std::lock_guard<std::mutex> lock(e->mu);
  const char *where = "variant from type";
  e->log_builtin(where, "type=%d", Type);
  if (!value) return e->fault(format("%s %d: null value", where, Type));
  // From here v is built by type, and construct_variant then treats dest as raw memory; nothing
  // there is released first.
  VariantBytes v = nil_bytes();
  v.type = Type;
  switch (Type) {
    // Any non-zero byte becomes 1, so a stored bool is 0 or 1.
    case GDX_TYPE_BOOL: v.u.b = *static_cast<const gdx_bool *>(value) ? 1 : 0; break;
    case GDX_TYPE_INT: v.u.i = *static_cast<const int64_t *>(value); break;
    case GDX_TYPE_FLOAT: v.u.f = *static_cast<const double *>(value); break;
    case GDX_TYPE_OBJECT: v.u.p = *static_cast<void *const *>(value); break;
    case GDX_TYPE_STRING: {
      // The value points at a cell that holds the entry's pointer. copy_payload then makes a
      // separate hold for the variant, leaving the cell's own as it was.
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

// Writes a plain value over dest without releasing what was there, so dest must not hold a live
// String or StringName. A variant that can't be read converts as nil: 0, 0.0, false, a null object
// or the text "<null>".
template <gdx_variant_type Type>
static void to_type(gdx_ptr dest, gdx_ptr variant) {
  Engine::Impl *e = live();
  if (!e) return no_engine("variant to type");
  std::lock_guard<std::mutex> lock(e->mu);
  const char *where = "variant to type";
  e->log_builtin(where, "type=%d", Type);
  VariantBytes v;
  // Read before dest is checked, so a bad variant is recorded even when the destination is null
  // too.
  e->read_variant(variant, v, where);
  if (!dest) return e->fault(format("%s %d: null destination", where, Type));
  switch (Type) {
    case GDX_TYPE_BOOL: *static_cast<gdx_bool *>(dest) = variant_to_bool(v) ? 1 : 0; break;
    case GDX_TYPE_INT: *static_cast<int64_t *>(dest) = variant_to_int(v, payload_text(e, v)); break;
    case GDX_TYPE_FLOAT: *static_cast<double *>(dest) = variant_to_float(e, v); break;
    case GDX_TYPE_OBJECT:
      *static_cast<void **>(dest) = v.type == GDX_TYPE_OBJECT ? v.u.p : nullptr;
      break;
    // The new entry is not marked held, unlike a variant's payload, because it goes into the
    // caller's cell.
    case GDX_TYPE_STRING: *static_cast<void **>(dest) = e->make_string(variant_as_text(e, v)); break;
    case GDX_TYPE_STRING_NAME: {
      NameEntry *entry = e->intern(variant_as_text(e, v));
      // References held by variants pass false here; for a caller's cell, the answer depends on
      // the address it is written to.
      e->acquire(entry, e->library_place(dest));
      *static_cast<void **>(dest) = entry;
      break;
    }
    default: break;
  }
}

namespace iface {

// The engine's conversions between variants and plain values, for the types
// the stand-in plays; `Fn` picks the direction.
template <class Fn, template <gdx_variant_type> class Pick>
static Fn conversion(const char *where, gdx_variant_type type) {
  Engine::Impl *e = live();
  if (!e) return no_engine(where), nullptr;
  std::lock_guard<std::mutex> lock(e->mu);
  e->logf(where, "type=%d", type);
  // The key joins the function's name and the type number, so lacks can answer for one type in one
  // direction. The caller then gets null, the same as for a type the switch doesn't list.
  if (e->lacks(format("%s %d", where, type))) return nullptr;
  switch (type) {
    case GDX_TYPE_BOOL: return Pick<GDX_TYPE_BOOL>::fn;
    case GDX_TYPE_INT: return Pick<GDX_TYPE_INT>::fn;
    case GDX_TYPE_FLOAT: return Pick<GDX_TYPE_FLOAT>::fn;
    case GDX_TYPE_STRING: return Pick<GDX_TYPE_STRING>::fn;
    case GDX_TYPE_STRING_NAME: return Pick<GDX_TYPE_STRING_NAME>::fn;
    case GDX_TYPE_OBJECT: return Pick<GDX_TYPE_OBJECT>::fn;
    default: return nullptr;
  }
}

// A function template can't be passed as a template template argument, so these small structs
// carry from_type and to_type into conversion.
template <gdx_variant_type T>
struct PickFrom {
  static constexpr gdx_from_type_fn fn = from_type<T>;
};
template <gdx_variant_type T>
struct PickTo {
  static constexpr gdx_to_type_fn fn = to_type<T>;
};

// The pointer given back is tied to no engine: from_type looks for the live one at each call, so
// it can be kept and used again with a later engine.
gdx_from_type_fn get_variant_from_type_constructor(gdx_variant_type type) {
  return conversion<gdx_from_type_fn, PickFrom>("get_variant_from_type_constructor", type);
}

gdx_to_type_fn get_variant_to_type_constructor(gdx_variant_type type) {
  return conversion<gdx_to_type_fn, PickTo>("get_variant_to_type_constructor", type);
}

}  // namespace iface

// Allocates the variant on the heap and marks it as the engine's. It must go back through
// Engine::destroy_variant, since iface::variant_destroy releases the payload but doesn't free the
// memory.
void *Engine::new_variant(const Value &value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto *v = new VariantBytes;
  impl_->construct_variant(v, impl_->bytes_of(value), true, "new_variant");
  return v;
}

Value Engine::variant_value(const void *variant) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  VariantBytes v;
  // An unreadable variant leaves a fault, and the caller gets a nil Value.
  impl_->read_variant(variant, v, "variant_value");
  return impl_->value_of(v);
}

void Engine::destroy_variant(void *variant) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->variants.find(variant);
  // The flag must be read first, because Impl::destroy_variant erases the map entry. An unknown
  // pointer counts as not ours, so it gives a fault and is never deleted.
  bool ours = it != impl_->variants.end() && it->second;
  impl_->destroy_variant(variant, "destroy_variant");
  if (ours) delete static_cast<VariantBytes *>(variant);
}

}  // namespace standin
