/*
 * Brings the library up inside an engine, makes one instance to call ping on, and takes everything
 * down again, aborting at the first step that goes wrong. A Session does this in its constructor
 * and destructor. A VariantCall borrows a Session's engine, method and instance, so it must be
 * destroyed before that Session. The library path is shared by all sessions and must be set before
 * the first one.
 */
#include "session.hpp"

#include <cstdio>
#include <cstdlib>

namespace quendrix_bench {

static const char *g_library = nullptr;

// Only the pointer is kept, so the text must outlive every session.
void set_library_path(const char *path) { g_library = path; }

const char *library_path() {
  if (!g_library) fail("no library to load: set_library_path names none");
  return g_library;
}

standin::Options quiet_options() {
  standin::Options options;
  options.record_calls = false;
  return options;
}

void fail(const std::string &why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::abort();
}

void load_and_level_up(standin::Engine &engine) {
  if (!engine.load(library_path())) fail("cannot load " + std::string(library_path()) + ": " + engine.load_error());
  engine.levels_up();
}

void level_down_and_unload(standin::Engine &engine) {
  engine.levels_down();
  // Leftovers and faults are looked at only after the unload, so what the library releases on its
  // way out is not counted against it.
  if (!engine.unload()) fail("the library is still mapped after unload");
  standin::Leftovers left = engine.leftovers();
  if (!left.empty()) fail("left behind: " + left.describe());
  for (const standin::Fault &f : engine.faults()) fail("fault: " + f.what);
}

Session::Session() : engine_(quiet_options()) {
  load_and_level_up(engine_);
  const standin::ExtensionClass *spike = engine_.extension_class("QuendrixSpike");
  // The assignment inside the condition sets ping_, and it is reached only when the class was
  // found.
  if (!spike || !(ping_ = spike->method("ping"))) fail("QuendrixSpike::ping is not registered");
  object_ = engine_.create("QuendrixSpike", true);
  instance_ = engine_.instance_of(object_);
  if (!instance_) fail("QuendrixSpike gave no instance");
}

Session::~Session() {
  // The instance goes while its class is still registered and the library still mapped.
  if (!engine_.unreference(object_)) fail("the instance outlived its last reference");
  level_down_and_unload(engine_);
}

VariantCall::VariantCall(Session &session, int64_t argument)
    : session_(session),
      argument_(session.engine().new_variant(standin::Value::integer(argument))),
      args_(arg_cells_),
      call_(session.ping().call),
      userdata_(session.ping().userdata),
      instance_(session.instance()),
      destroy_(reinterpret_cast<gdx_fn_variant_destroy>(standin::Engine::lookup("variant_destroy"))) {
  // args_ already points at this cell: the initializer list took only its address, which is valid
  // before the cell is filled.
  arg_cells_[0] = argument_;
}

VariantCall::~VariantCall() { session_.engine().destroy_variant(argument_); }

// The timed operator() never looks at error_, so this is where a failing call shows. The value is
// read out before destroy_ ends the variant that holds it.
int64_t VariantCall::check() {
  call_(userdata_, instance_, args_, 1, result_, &error_);
  if (error_.error != GDX_CALL_OK) fail("the variant call of ping failed");
  standin::Value value = session_.engine().variant_value(result_);
  destroy_(result_);
  if (value.type != GDX_TYPE_INT) fail("the variant call of ping gave no integer");
  return value.i;
}

}  // namespace quendrix_bench
