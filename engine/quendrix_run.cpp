// quendrix-run, the program behind ./run: loads the library into the engine
// stand-in as the engine does, shows what it registered, pings an instance,
// and tells what the library left behind. Exit 1 when anything failed or
// leaked, 2 for a bad command line.
#include "command_line.hpp"
#include "standin.hpp"

#include <cstdio>
#include <cstdlib>

using standin::Engine;
using standin::Value;

namespace {

// Falls back to "type?" because the value comes from the library's registration or a call result
// and may be a type not listed here.
const char *type_name(gdx_variant_type type) {
  switch (type) {
    case GDX_TYPE_NIL: return "nil";
    case GDX_TYPE_BOOL: return "bool";
    case GDX_TYPE_INT: return "int";
    case GDX_TYPE_FLOAT: return "float";
    case GDX_TYPE_STRING: return "String";
    case GDX_TYPE_STRING_NAME: return "StringName";
    case GDX_TYPE_OBJECT: return "Object";
    case GDX_TYPE_PACKED_STRING_ARRAY: return "PackedStringArray";
    default: return "type?";
  }
}

const char *metadata_name(gdx_arg_metadata m) {
  static const char *names[] = {"none",   "int8",   "int16",  "int32", "int64", "uint8",
                                "uint16", "uint32", "uint64", "float", "double"};
  // The enum value is the index, so the table must keep the enum's order and end at
  // GDX_META_DOUBLE; the range check keeps other values from reading outside it.
  return m >= 0 && m <= GDX_META_DOUBLE ? names[m] : "metadata?";
}

// Joins the names of the set bits in table order: normal and const together give "normal, const".
// Bits the table lacks are dropped, and a mask of only such bits reads "none"; show_class prints
// the number beside it.
std::string flag_names(uint32_t flags) {
  static const std::pair<uint32_t, const char *> names[] = {
      {GDX_METHOD_NORMAL, "normal"}, {GDX_METHOD_EDITOR, "editor"}, {GDX_METHOD_CONST, "const"},
      {GDX_METHOD_VIRTUAL, "virtual"}, {GDX_METHOD_VARARG, "vararg"}, {GDX_METHOD_STATIC, "static"}};
  std::string out;
  for (auto &n : names)
    if (flags & n.first) out += (out.empty() ? "" : ", ") + std::string(n.second);
  return out.empty() ? "none" : out;
}

const char *yes(bool b) { return b ? "yes" : "no"; }

// Quotes the string types and gives just the type name where it does not print the content, so a
// nil result shows as nil.
std::string value_text(const Value &v) {
  switch (v.type) {
    case GDX_TYPE_INT: return std::to_string(v.i);
    case GDX_TYPE_BOOL: return v.b ? "true" : "false";
    case GDX_TYPE_FLOAT: return std::to_string(v.f);
    case GDX_TYPE_STRING: case GDX_TYPE_STRING_NAME: return "\"" + v.s + "\"";
    default: return type_name(v.type);
  }
}

void show_class(const standin::ExtensionClass &cls) {
  const gdx_class_info &i = cls.info;
  std::printf("class %s : %s (virtual=%s abstract=%s exposed=%s runtime=%s)\n", cls.name.c_str(),
              cls.parent.c_str(), yes(i.is_virtual), yes(i.is_abstract), yes(i.is_exposed), yes(i.is_runtime));
  for (const standin::Method &m : cls.methods) {
    std::printf("  method %s: flags %u (%s)\n", m.name.c_str(), m.flags, flag_names(m.flags).c_str());
    if (m.has_return && m.return_info_present)
      std::printf("    returns %s (%s)\n", type_name(m.return_info.type), metadata_name(m.return_metadata));
    else
      std::printf("    returns nothing\n");
    for (size_t k = 0; k < m.arguments.size(); ++k) {
      // The metadata list may be shorter than the argument list; arguments past its end count as
      // GDX_META_NONE instead of being read out of bounds.
      gdx_arg_metadata meta = k < m.arguments_metadata.size() ? m.arguments_metadata[k] : GDX_META_NONE;
      std::printf("    argument %s: %s (%s)\n", m.arguments[k].name.c_str(), type_name(m.arguments[k].type),
                  metadata_name(meta));
    }
    std::printf("    defaults: %u%s\n", m.default_argument_count, m.default_arguments_null ? "" : " (array given)");
  }
}

// Pings one value both ways; true when both calls agree and succeed.
bool ping(Engine &engine, gdx_object object, int64_t value) {
  gdx_call_error error{};
  Value by_call = engine.call(object, "ping", {Value::integer(value)}, &error);
  int64_t by_ptrcall = engine.ptrcall_int(object, "ping", value);
  // The type test comes before by_call.i, so an integer is compared only when the call returned
  // one. A failed call is also marked MISMATCH, whatever ptrcall gave, with its error on the line
  // below.
  bool ok = error.error == GDX_CALL_OK && by_call.type == GDX_TYPE_INT && by_call.i == by_ptrcall;
  std::printf("ping(%lld): call %s, ptrcall %lld%s\n", static_cast<long long>(value), value_text(by_call).c_str(),
              static_cast<long long>(by_ptrcall), ok ? "" : "  <- MISMATCH");
  if (error.error != GDX_CALL_OK)
    std::printf("  call error %d (argument %d, expected %d)\n", error.error, error.argument, error.expected);
  return ok;
}

// Loads, shows, pings and unloads; true when nothing failed or leaked.
bool run(const quendrix_run::Request &request) {
  // Once false, ok stays false to the end. Most failures below do not return early, so the unload
  // and leftover checks still run and report.
  bool ok = true;
  Engine engine;
  const std::string &extension = request.extension;
  if (!extension.empty()) std::printf("extension: %s\n", extension.c_str());
  bool entered = extension.empty() ? engine.load(request.library) : engine.load_extension(extension);
  if (engine.loaded()) std::printf("library: %s\n", engine.loaded_path().c_str());
  if (!entered) {
    // A false entered covers two cases. With no library loaded, run ends here; when the library
    // loaded but its entry returned 0, control goes on to the unload and leak checks below.
    if (!engine.loaded()) {
      std::printf("load failed: %s\n", engine.load_error().c_str());
      return false;
    }
    std::printf("load refused: the entry returned 0\n");
    ok = false;
  } else {
    engine.levels_up();
    std::printf("loaded, levels 0 to 3 up\n");
    std::vector<std::string> names = engine.extension_class_names();
    if (names.empty()) {
      std::printf("no class registered\n");
      ok = false;
    }
    for (const std::string &name : names) show_class(*engine.extension_class(name));

    gdx_object object = engine.create("QuendrixSpike", true);
    if (!object) {
      std::printf("could not create a QuendrixSpike\n");
      ok = false;
    } else {
      auto [valid, text] = engine.to_string(object);
      std::printf("created %s%s\n", text.c_str(), valid ? "" : " (no text form)");
      // ping stands left of && so that it runs for every value: with 1, 2 and 3, a failure on 1
      // still pings 2 and 3, and ok stays false.
      for (int64_t v : request.values) ok = ping(engine, object, v) && ok;
      if (engine.unreference(object)) {
        std::printf("freed it\n");
      } else {
        std::printf("the instance was not freed\n");
        ok = false;
      }
    }
    engine.levels_down();
    std::printf("levels down: %s\n", engine.extension_class_names().empty() ? "class unregistered" : "class still registered");
  }

  // Reached after a refused entry too. Errors, faults and leftovers are read only after this, so
  // that what the unload itself causes is counted.
  bool gone = engine.unload();
  std::printf("unloaded by the OS: %s\n", yes(gone));
  ok = ok && gone;
  for (const standin::ErrorReport &r : engine.errors()) {
    std::printf("library error (%s): %s%s%s [%s]\n", r.printer.c_str(), r.description.c_str(),
                r.message.empty() ? "" : ": ", r.message.c_str(), r.function.c_str());
    ok = false;
  }
  for (const standin::Fault &f : engine.faults()) {
    std::printf("fault: %s\n", f.what.c_str());
    ok = false;
  }
  standin::Leftovers left = engine.leftovers();
  std::printf("left behind: %s\n", left.describe().c_str());
  ok = ok && left.empty();
  std::printf("%s\n", ok ? "ok" : "FAILED");
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace quendrix_run;
  const Name name = program_name(argc > 0 ? argv[0] : nullptr, std::getenv("QUENDRIX_RUN_AS"));
  // By default the engine's way: the .gdextension file names the library.
  const std::string default_extension = standin::executable_directory() + "/" + QUENDRIX_DEFAULT_GDEXTENSION;
  Request request;
  // The refusal is already on stderr, and no Engine has been built yet.
  if (!read_command_line(argc, argv, name, default_extension, request, stderr)) return 2;
  // Help is honoured only once the whole line has parsed: --help followed by an unknown option
  // exits with 2.
  if (request.help) {
    usage(name, default_extension, stdout);
    return written(name, 0, stdout, stderr);
  }
  return written(name, run(request) ? 0 : 1, stdout, stderr);
}
