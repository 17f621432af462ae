// Method binding: MethodBind holds what the engine is told about a method;
// MethodBindTRC<R, P...> only translates the types of a const member function
// with a result. Calls go through two generic entries in method_bind.cpp.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "gdx_interface.h"
#include "memory.hpp"
#include "property_info.hpp"
#include "string_name.hpp"
#include "variant.hpp"
#include "vector.hpp"
#include "wrapped.hpp"

namespace godot {

class MethodBind {
  // Members are released in the reverse of their order here, after the
  // destructor's body has freed the argument-type list: default arguments,
  // argument names, the instance class, then the name. Reordering them
  // changes what the engine sees at unregistration.
  uint32_t method_flags = GDX_METHOD_NORMAL;
  StringName name;
  StringName instance_class;
  int argument_count = 0;
  bool _static = false;
  bool _const = false;
  bool _returns = false;
  bool _vararg = false;
  Vector<StringName> argument_names;
  gdx_variant_type *argument_types = nullptr;  // positions -1 .. argument_count - 1
  Vector<Variant> default_arguments;
  const char *instance_class_text = "";  // for reports; the engine never sees it

 protected:
  // Fills the argument-type list, positions -1 (the result) to count - 1,
  // from argument_type_for_list.
  void build_argument_type_list(int count);
  void set_instance_class(StringName p_class, const char *text) {
    instance_class = p_class;
    instance_class_text = text;
  }

 public:
  MethodBind() = default;
  MethodBind(const MethodBind &) = delete;
  MethodBind &operator=(const MethodBind &) = delete;

  // What the signature says at a position (-1: the result). The type is
  // what build_argument_type_list puts in the list; get_argument_type reads
  // the list. The description has no name; get_argument_info names it.
  virtual gdx_variant_type argument_type_for_list(int position) const = 0;
  virtual PropertyInfo unnamed_argument_info(int position) const = 0;
  virtual gdx_arg_metadata get_argument_metadata(int position) const = 0;
  virtual Variant call(gdx_instance instance, const gdx_cptr *args, gdx_int count,
                       gdx_call_error &error) const = 0;
  virtual void ptrcall(gdx_instance instance, const gdx_cptr *args, gdx_ptr result) const = 0;
  virtual ~MethodBind();

  void set_const(bool v) { _const = v; }
  void set_return(bool v) { _returns = v; }
  void set_static(bool v) { _static = v; }
  void set_vararg(bool v) { _vararg = v; }
  bool is_const() const { return _const; }
  bool has_return() const { return _returns; }
  bool is_static() const { return _static; }
  bool is_vararg() const { return _vararg; }
  int get_argument_count() const { return argument_count; }
  uint32_t get_method_flags() const { return method_flags; }
  void set_method_flags(uint32_t flags) { method_flags = flags; }
  const StringName &get_name() const { return name; }
  void set_name(const StringName &n) { name = n; }
  const StringName &get_instance_class() const { return instance_class; }
  const char *get_instance_class_text() const { return instance_class_text; }
  const Vector<StringName> &get_argument_names() const { return argument_names; }
  void set_argument_names(const Vector<StringName> &names);
  const Vector<Variant> &get_default_arguments() const { return default_arguments; }
  void set_default_arguments(const gdx_cptr *defaults, int count);
  gdx_variant_type get_argument_type(int position) const { return argument_types[position + 1]; }
  // The description at a position, named after the argument names.
  PropertyInfo get_argument_info(int position) const;

  // The engine's two entries; the method user data is the MethodBind.
  static void call_entry(void *method, gdx_instance instance, const gdx_cptr *args, gdx_int count,
                         gdx_ptr result, gdx_call_error *error);
  static void ptrcall_entry(void *method, gdx_instance instance, const gdx_cptr *args, gdx_ptr result);

 protected:
  // Copies the arguments of a variant call into `out`; refuses a call that
  // brings fewer than the method needs and its defaults cannot cover.
  bool collect_arguments(const gdx_cptr *args, gdx_int count, Variant *out, int needed,
                         gdx_call_error &error) const;
};

// ---- type translation -------------------------------------------------------

template <class T>
struct TypeInfo;

template <>
struct TypeInfo<int> {
  static constexpr gdx_variant_type type = GDX_TYPE_INT;
  static constexpr gdx_arg_metadata metadata = GDX_META_INT32;
  // Integers travel as the engine's 64-bit integer and are narrowed here.
  static int from_ptr(gdx_cptr p) { return static_cast<int>(*static_cast<const int64_t *>(p)); }
  static void to_ptr(int v, gdx_ptr p) { *static_cast<int64_t *>(p) = v; }
  static int from_variant(const Variant &v) { return static_cast<int>(v.to_int()); }
  static Variant to_variant(int v) { return Variant(static_cast<int64_t>(v)); }
};

namespace internal {
struct Signature {
  const gdx_variant_type *types;  // result first, then arguments
  const gdx_arg_metadata *metadata;
  int argument_count;
};
gdx_variant_type signature_type(const Signature &s, int position);
gdx_arg_metadata signature_metadata(const Signature &s, int position);
PropertyInfo signature_info(const Signature &s, int position);
}  // namespace internal

template <class R, class... P>
class MethodBindTRC final : public MethodBind {
  using Method = R (Wrapped::*)(P...) const;
  Method method;

  static constexpr gdx_variant_type types[] = {TypeInfo<R>::type, TypeInfo<P>::type...};
  static constexpr gdx_arg_metadata metadata[] = {TypeInfo<R>::metadata, TypeInfo<P>::metadata...};
  static constexpr internal::Signature signature = {types, metadata, int(sizeof...(P))};
  static constexpr int N = sizeof...(P);

  template <size_t... I>
  Variant invoke(const Wrapped *self, const Variant *argv, std::index_sequence<I...>) const {
    return TypeInfo<R>::to_variant((self->*method)(TypeInfo<P>::from_variant(argv[I])...));
  }
  template <size_t... I>
  void invoke_ptr(const Wrapped *self, const gdx_cptr *args, gdx_ptr result, std::index_sequence<I...>) const {
    TypeInfo<R>::to_ptr((self->*method)(TypeInfo<P>::from_ptr(args[I])...), result);
  }

 public:
  template <class T>
  explicit MethodBindTRC(R (T::*p_method)(P...) const) : method(static_cast<Method>(p_method)) {
    build_argument_type_list(N);
    set_return(true);
    set_const(true);
    set_instance_class(T::get_class_static(), T::_class_text);
  }

  gdx_variant_type argument_type_for_list(int position) const override {
    return internal::signature_type(signature, position);
  }
  PropertyInfo unnamed_argument_info(int position) const override {
    return internal::signature_info(signature, position);
  }
  gdx_arg_metadata get_argument_metadata(int position) const override {
    return internal::signature_metadata(signature, position);
  }
  // One result variant on every path, so that it is built in the caller's
  // place: the engine sees a nil made, then the method's value moved in.
  Variant call(gdx_instance instance, const gdx_cptr *args, gdx_int count,
               gdx_call_error &error) const override {
    Variant result;
    alignas(Variant) unsigned char storage[sizeof(Variant) * (N ? N : 1)];
    Variant *argv = reinterpret_cast<Variant *>(storage);
    if (collect_arguments(args, count, argv, N, error)) {
      result = invoke(static_cast<const Wrapped *>(instance), argv, std::index_sequence_for<P...>{});
      for (int i = 0; i < N; i++) argv[i].~Variant();
    }
    return result;
  }
  void ptrcall(gdx_instance instance, const gdx_cptr *args, gdx_ptr result) const override {
    invoke_ptr(static_cast<const Wrapped *>(instance), args, result, std::index_sequence_for<P...>{});
  }
};

template <class T, class R, class... P>
MethodBind *create_method_bind(R (T::*p_method)(P...) const) {
  return memnew(MethodBindTRC<R, P...>(p_method));
}

// A method's name and argument names, as a class's binding step gives them.
// The definition copies the name first and releases it last.
struct MethodDefinition {
  StringName name;
  Vector<StringName> args;
  const char *name_text;  // for reports

  // The argument names are the first parameter for D_METHOD: the clauses of
  // its braced list are evaluated in order, so the engine sees the argument
  // names made before the method name.
  MethodDefinition(std::initializer_list<StringName> arg_names, const StringName &p_name, const char *text)
      : name(p_name), name_text(text) {
    for (const StringName &a : arg_names) args.push_back(a);
  }
};

}  // namespace godot

// The argument names are made first, then the method name; the definition
// copies them, and all three temporaries live to the end of the statement.
#define D_METHOD(m_name, ...) \
  ::godot::MethodDefinition { std::initializer_list<::godot::StringName>{__VA_ARGS__}, ::godot::StringName(m_name), m_name }
