/* The engine's extension interface, as this project uses it: the binary
 * contract between the engine and an extension library (64-bit, interface of
 * engine 4.7). Both the bindings and the engine stand-in include this file and
 * nothing else of each other. */
#ifndef GDX_INTERFACE_H
#define GDX_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- plain types --------------------------------------------------------- */

typedef uint8_t gdx_bool;  /* 0 or 1 */
typedef int64_t gdx_int;   /* the engine's integer */

/* Opaque values: StringName and String are one pointer-sized handle, a variant
 * is 24 bytes, a packed string array 16. Uninitialized until an engine
 * constructor fills them; an empty StringName or String is a null handle. */
typedef void *gdx_ptr;            /* any value the engine constructs in place */
/* The const covers the cell pointed at, not whatever the handle inside it leads to. */
typedef const void *gdx_cptr;
/* These handles are all plain void pointers, so the compiler accepts one where another is meant.
   An object is the engine's handle and an instance is the library's own pointer; swapping them
   compiles without complaint. */
typedef void *gdx_object;         /* engine object handle */
typedef void *gdx_method_bind;    /* engine-side method bind handle */
typedef void *gdx_library;        /* the library token */
typedef void *gdx_instance;       /* the library's instance pointer */

/* Bytes the library must reserve before a constructor fills them. Constructing a variant writes
   the whole 24-byte layout, so a smaller buffer would be overrun. */
enum { GDX_STRING_NAME_SIZE = 8, GDX_STRING_SIZE = 8, GDX_VARIANT_SIZE = 24,
       GDX_PACKED_STRING_ARRAY_SIZE = 16 };

typedef int32_t gdx_init_level;
/* GDX_LEVEL_MAX is the number of levels, 4, and not a level to initialize. */
enum { GDX_LEVEL_CORE = 0, GDX_LEVEL_SERVERS = 1, GDX_LEVEL_SCENE = 2,
       GDX_LEVEL_EDITOR = 3, GDX_LEVEL_MAX = 4 };

/* The type is a fixed int32_t and the enum only supplies names, so records and signatures keep
   four bytes whatever type a compiler picks for an enum. */
typedef int32_t gdx_variant_type;
/* The numbers are part of the binary contract and have gaps, such as 4 to 21, so they can't be
   renumbered or used as a dense index. */
enum { GDX_TYPE_NIL = 0, GDX_TYPE_BOOL = 1, GDX_TYPE_INT = 2, GDX_TYPE_FLOAT = 3,
       GDX_TYPE_STRING = 4, GDX_TYPE_STRING_NAME = 21, GDX_TYPE_OBJECT = 24,
       GDX_TYPE_PACKED_STRING_ARRAY = 34, GDX_TYPE_MAX = 39 };

typedef int32_t gdx_operator;
enum { GDX_OP_ADD = 6 };

typedef int32_t gdx_call_error_code;
/* Success is 0, so a zeroed error record reads as a call that worked. */
enum { GDX_CALL_OK = 0, GDX_CALL_INVALID_METHOD = 1, GDX_CALL_INVALID_ARGUMENT = 2,
       GDX_CALL_TOO_MANY_ARGUMENTS = 3, GDX_CALL_TOO_FEW_ARGUMENTS = 4,
       GDX_CALL_INSTANCE_IS_NULL = 5, GDX_CALL_METHOD_NOT_CONST = 6 };

/* The caller supplies the record and the call fills it in. For too few arguments `expected` holds
   the number needed: ping called with none gives error 4 and expected 1. */
typedef struct gdx_call_error {
  gdx_call_error_code error;
  int32_t argument;
  int32_t expected;
} gdx_call_error;

typedef int32_t gdx_arg_metadata;
/* GDX_TYPE_INT says only that a value is an integer; the metadata adds its width and sign, as
   GDX_META_INT32 does for a 32-bit one. */
enum { GDX_META_NONE = 0, GDX_META_INT8 = 1, GDX_META_INT16 = 2, GDX_META_INT32 = 3,
       GDX_META_INT64 = 4, GDX_META_UINT8 = 5, GDX_META_UINT16 = 6, GDX_META_UINT32 = 7,
       GDX_META_UINT64 = 8, GDX_META_FLOAT = 9, GDX_META_DOUBLE = 10 };

/* Single bits, meant to be combined in the method record's `flags`: a normal const method is 1 | 4
   = 5. */
enum { GDX_METHOD_NORMAL = 1, GDX_METHOD_EDITOR = 2, GDX_METHOD_CONST = 4,
       GDX_METHOD_VIRTUAL = 8, GDX_METHOD_VARARG = 16, GDX_METHOD_STATIC = 32 };

/* With the resource-type hint, validate_property is expected to put the hint string's text into
   the class name; with other hints the class name stays. */
enum { GDX_USAGE_DEFAULT = 6, GDX_HINT_RESOURCE_TYPE = 17 };

/* ---- records ------------------------------------------------------------- */

typedef void (*gdx_level_fn)(void *userdata, gdx_init_level level);

/* The library's entry function fills this through its `init` pointer. `userdata` comes back as the
   first argument of both callbacks, so it must stay valid until the last deinitialize. */
typedef struct gdx_init_record {
  gdx_init_level minimum_level;
  void *userdata;
  gdx_level_fn initialize;
  gdx_level_fn deinitialize;
} gdx_init_record;

typedef struct gdx_version {
  uint32_t major, minor, patch, hex;
  const char *status, *build, *hash;
  uint64_t timestamp;
  const char *text;
} gdx_version;

typedef void (*gdx_fn_print_error)(const char *description, const char *function,
                                   const char *file, int32_t line, gdx_bool editor_notify);

/* What engine 4.0 passed where later engines pass the lookup function. */
typedef struct gdx_interface_4_0 {
  /* There are three numbers here against four in gdx_version, so on 64-bit four bytes of padding
     follow and version_text sits at byte 16. The two records can't be read through each other's
     type. */
  uint32_t major, minor, patch;
  const char *version_text;
  void *(*mem_alloc)(size_t);
  void *(*mem_realloc)(void *, size_t);
  void (*mem_free)(void *);
  gdx_fn_print_error print_error;
} gdx_interface_4_0;

/* The pointer that create returns is the `binding` later handed to free and reference, and `token`
   tells whose binding it is. */
typedef struct gdx_binding_callbacks {
  void *(*create)(void *token, void *object);
  void (*free)(void *token, void *object, void *binding);
  gdx_bool (*reference)(void *token, void *binding, gdx_bool reference);
} gdx_binding_callbacks;

/* The three texts are pointers to cells, not the handles themselves. A callee can therefore
   replace a text inside its cell while the pointer in the record stays the same. */
typedef struct gdx_property_info {
  gdx_variant_type type;
  gdx_ptr name;        /* StringName* */
  gdx_ptr class_name;  /* StringName* */
  uint32_t hint;
  gdx_ptr hint_string; /* String* */
  uint32_t usage;
} gdx_property_info;

/* This form is told how many arguments came and can report an error. The ptrcall form below has
   neither, so its caller must already match the registered count and types. */
typedef void (*gdx_method_call_fn)(void *method_userdata, gdx_instance instance,
                                   const gdx_cptr *args, gdx_int count, gdx_ptr result,
                                   gdx_call_error *error);
typedef void (*gdx_method_ptrcall_fn)(void *method_userdata, gdx_instance instance,
                                      const gdx_cptr *args, gdx_ptr result);

/* argument_count is the length of both `arguments` and `arguments_metadata`, while
   default_argument_count is the length of default_arguments. Defaults belong to the last
   arguments: with three arguments and one default, it is the third's. */
typedef struct gdx_method_info {
  gdx_ptr name; /* StringName* */
  void *method_userdata;
  gdx_method_call_fn call;
  gdx_method_ptrcall_fn ptrcall;
  uint32_t flags;
  gdx_bool has_return;
  gdx_property_info *return_info;
  gdx_arg_metadata return_metadata;
  uint32_t argument_count;
  gdx_property_info *arguments;
  gdx_arg_metadata *arguments_metadata;
  uint32_t default_argument_count;
  gdx_ptr *default_arguments; /* variant** */
} gdx_method_info;

typedef void (*gdx_virtual_fn)(gdx_instance, const gdx_cptr *args, gdx_ptr result);

/* The engine reads this record by position, so adding, dropping or moving a field shifts the
   callbacks after it and makes the engine call the wrong function. */
typedef struct gdx_class_info {
  gdx_bool is_virtual;
  gdx_bool is_abstract;
  gdx_bool is_exposed;
  gdx_bool is_runtime;
  gdx_cptr icon_path; /* const String* */
  gdx_bool (*set)(gdx_instance, gdx_cptr name, gdx_cptr value);
  gdx_bool (*get)(gdx_instance, gdx_cptr name, gdx_ptr result);
  /* The list stays the library's: it must remain valid until free_property_list gets it back with
     the same count. */
  const gdx_property_info *(*get_property_list)(gdx_instance, uint32_t *count);
  void (*free_property_list)(gdx_instance, const gdx_property_info *list, uint32_t count);
  gdx_bool (*property_can_revert)(gdx_instance, gdx_cptr name);
  gdx_bool (*property_get_revert)(gdx_instance, gdx_cptr name, gdx_ptr result);
  /* Edits the record in place and returns 1 for an instance or 0 for a null one. The fuzz target
     requires type, hint, usage and the cell pointers to come back unchanged. */
  gdx_bool (*validate_property)(gdx_instance, gdx_property_info *property);
  void (*notification)(gdx_instance, int32_t what, gdx_bool reversed);
  void (*to_string)(gdx_instance, gdx_bool *is_valid, gdx_ptr out);
  void (*reference)(gdx_instance);
  void (*unreference)(gdx_instance);
  gdx_object (*create_instance)(void *class_userdata, gdx_bool notify);
  void (*free_instance)(void *class_userdata, gdx_instance);
  gdx_instance (*recreate_instance)(void *class_userdata, gdx_object);
  /* Two ways to a virtual: this one returns the function to call directly, while
     get_virtual_call_data returns data that the engine passes on to call_virtual_with_data as
     `call_data`. */
  gdx_virtual_fn (*get_virtual)(void *class_userdata, gdx_cptr name, uint32_t hash);
  void *(*get_virtual_call_data)(void *class_userdata, gdx_cptr name, uint32_t hash);
  void (*call_virtual_with_data)(gdx_instance, gdx_cptr name, void *call_data,
                                 const gdx_cptr *args, gdx_ptr result);
  void *class_userdata;
} gdx_class_info;

typedef struct gdx_main_loop_callbacks {
  void (*startup)(void);
  void (*shutdown)(void);
  void (*frame)(void);
} gdx_main_loop_callbacks;

/* ---- interface functions --------------------------------------------------- */

typedef void (*gdx_interface_fn)(void);
/* The result has a placeholder type and must be cast to the gdx_fn_ type of exactly the name
   looked up; calling it through another type is undefined. */
typedef gdx_interface_fn (*gdx_lookup_fn)(const char *name);
typedef gdx_bool (*gdx_entry_fn)(gdx_lookup_fn lookup, gdx_library token, gdx_init_record *init);

/* No argument count is passed, so `args` must hold as many entries as the chosen constructor
   takes. */
typedef void (*gdx_ptr_constructor)(gdx_ptr uninitialized, const gdx_cptr *args);
typedef void (*gdx_ptr_destructor)(gdx_ptr value);
typedef void (*gdx_ptr_operator)(gdx_cptr a, gdx_cptr b, gdx_ptr result);
typedef void (*gdx_ptr_builtin_method)(gdx_ptr base, const gdx_cptr *args, gdx_ptr result,
                                       int32_t count);
typedef void (*gdx_from_type_fn)(gdx_ptr uninitialized_variant, gdx_ptr value);
/* Whatever the destination held is overwritten without being released. A String or StringName
   written there is the caller's to destroy. */
typedef void (*gdx_to_type_fn)(gdx_ptr uninitialized_value, gdx_ptr variant);
typedef void (*gdx_classes_used_fn)(gdx_ptr packed_string_array);

typedef void (*gdx_fn_get_godot_version2)(gdx_version *);
typedef void *(*gdx_fn_mem_alloc2)(size_t bytes, gdx_bool pad);
/* `pad` must be the same as at the allocation, because padding changes where the block really
   starts. */
typedef void (*gdx_fn_mem_free2)(void *block, gdx_bool pad);
typedef void (*gdx_fn_print_error_with_message)(const char *description, const char *message,
                                                const char *function, const char *file,
                                                int32_t line, gdx_bool editor_notify);
typedef void (*gdx_fn_string_name_new_with_latin1_chars)(gdx_ptr dest, const char *text,
                                                         gdx_bool is_static);
/* Latin-1 has one byte per character and ends at U+00FF, so other text needs the UTF-32
   constructor below. Neither takes a length; both read up to a terminating zero. */
typedef void (*gdx_fn_string_new_with_latin1_chars)(gdx_ptr dest, const char *text);
typedef void (*gdx_fn_string_new_with_utf32_chars)(gdx_ptr dest, const char32_t *text);
typedef void (*gdx_fn_variant_new_nil)(gdx_ptr dest);
typedef void (*gdx_fn_variant_new_copy)(gdx_ptr dest, gdx_cptr src);
typedef void (*gdx_fn_variant_destroy)(gdx_ptr v);
typedef gdx_ptr_constructor (*gdx_fn_variant_get_ptr_constructor)(gdx_variant_type, int32_t index);
typedef gdx_ptr_destructor (*gdx_fn_variant_get_ptr_destructor)(gdx_variant_type);
typedef gdx_ptr_operator (*gdx_fn_variant_get_ptr_operator_evaluator)(gdx_operator,
                                                                     gdx_variant_type a,
                                                                     gdx_variant_type b);
typedef gdx_ptr_builtin_method (*gdx_fn_variant_get_ptr_builtin_method)(gdx_variant_type,
                                                                       gdx_cptr method,
                                                                       gdx_int hash);
typedef gdx_from_type_fn (*gdx_fn_get_variant_from_type_constructor)(gdx_variant_type);
typedef gdx_to_type_fn (*gdx_fn_get_variant_to_type_constructor)(gdx_variant_type);
typedef void (*gdx_fn_classdb_register_extension_class6)(gdx_library, gdx_cptr class_name,
                                                         gdx_cptr parent_name,
                                                         const gdx_class_info *);
typedef void (*gdx_fn_classdb_register_extension_class_method)(gdx_library, gdx_cptr class_name,
                                                               const gdx_method_info *);
typedef void (*gdx_fn_classdb_unregister_extension_class)(gdx_library, gdx_cptr class_name);
typedef gdx_object (*gdx_fn_classdb_construct_object3)(gdx_cptr class_name);
/* The hash stands for the method's signature, so a lookup needs both a matching name and a
   matching hash. */
typedef gdx_method_bind (*gdx_fn_classdb_get_method_bind)(gdx_cptr class_name, gdx_cptr method,
                                                          gdx_int hash);
typedef void (*gdx_fn_object_method_bind_ptrcall)(gdx_method_bind, gdx_object,
                                                  const gdx_cptr *args, gdx_ptr result);
/* The instance given here is the pointer the engine later passes to the class callbacks, so it has
   to stay valid until free_instance. */
typedef void (*gdx_fn_object_set_instance)(gdx_object, gdx_cptr class_name, gdx_instance);
typedef void (*gdx_fn_object_set_instance_binding)(gdx_object, void *token, void *binding,
                                                   const gdx_binding_callbacks *);
typedef void *(*gdx_fn_object_get_instance_binding)(gdx_object, void *token,
                                                    const gdx_binding_callbacks *);
typedef void (*gdx_fn_object_free_instance_binding)(gdx_object, void *token);
typedef void (*gdx_fn_editor_register_get_classes_used_callback)(gdx_library,
                                                                 gdx_classes_used_fn);
typedef void (*gdx_fn_register_main_loop_callbacks)(gdx_library,
                                                    const gdx_main_loop_callbacks *);

/* Every interface function, in the order the bindings load them after the
 * version check. X(name) is expanded with the bare name; the function type is
 * gdx_fn_##name. print_error and get_godot_version2 are looked up on their own
 * first and are not in this list. */
#define GDX_INTERFACE_FUNCTIONS(X)                                                       \
  X(mem_alloc2) X(mem_free2) X(print_error_with_message)                                 \
  X(string_name_new_with_latin1_chars) X(string_new_with_latin1_chars)                   \
  X(string_new_with_utf32_chars) X(variant_new_nil) X(variant_new_copy)                  \
  X(variant_destroy) X(variant_get_ptr_constructor) X(variant_get_ptr_destructor)        \
  X(variant_get_ptr_operator_evaluator) X(variant_get_ptr_builtin_method)                \
  X(get_variant_from_type_constructor) X(get_variant_to_type_constructor)                \
  X(classdb_register_extension_class6) X(classdb_register_extension_class_method)        \
  X(classdb_unregister_extension_class) X(classdb_construct_object3)                     \
  X(classdb_get_method_bind) X(object_method_bind_ptrcall) X(object_set_instance)        \
  X(object_set_instance_binding) X(object_get_instance_binding)                          \
  X(object_free_instance_binding) X(editor_register_get_classes_used_callback)           \
  X(register_main_loop_callbacks)

/* Hashes of the engine methods the bindings call. */
#define GDX_HASH_OBJECT_NOTIFICATION 4023243586u
#define GDX_HASH_OBJECT_GET_CLASS 201670096u
/* The u suffix keeps this value positive when widened to the 64-bit gdx_int that lookups take;
   squeezed through a signed 32-bit integer it would become -1839894669 and no longer match. */
#define GDX_HASH_OBJECT_GET_INSTANCE_ID 2455072627u
#define GDX_HASH_STRING_NUM_INT64 2111271071u

#ifdef __cplusplus
}
#endif

#endif
