// A library loaded into a stand-in that keeps no call log, levels up, with
// one QuendrixSpike made: what every benchmark drives. Failures abort, since
// a benchmark of a broken run is no figure at all.
#pragma once

#include <string>

#include "standin.hpp"

namespace quendrix_bench {

// The library every session loads, which the program names before the first.
void set_library_path(const char *path);
const char *library_path();
standin::Options quiet_options();  // no call log, no fault printing
[[noreturn]] void fail(const std::string &why);
void load_and_level_up(standin::Engine &engine);
// Levels down and unloads; aborts when the library left anything behind.
void level_down_and_unload(standin::Engine &engine);

class Session {
 public:
  Session();
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  standin::Engine &engine() { return engine_; }
  const standin::Method &ping() const { return *ping_; }
  gdx_object object() const { return object_; }
  gdx_instance instance() const { return instance_; }

 private:
  standin::Engine engine_;
  const standin::Method *ping_ = nullptr;
  gdx_object object_ = nullptr;
  gdx_instance instance_ = nullptr;
};

// One variant call of ping as the engine makes it: an engine-made argument,
// the call entry, then the engine destroys what the library put in the result.
class VariantCall {
 public:
  VariantCall(Session &session, int64_t argument);
  ~VariantCall();
  void operator()() {
    call_(userdata_, instance_, args_, 1, result_, &error_);
    destroy_(result_);
  }
  int64_t check();  // one more call, read back; aborts unless it succeeded

 private:
  Session &session_;
  void *argument_;
  const gdx_cptr *args_;
  gdx_cptr arg_cells_[1];
  gdx_method_call_fn call_;
  void *userdata_;
  gdx_instance instance_;
  gdx_fn_variant_destroy destroy_;
  gdx_call_error error_{};
  alignas(8) unsigned char result_[GDX_VARIANT_SIZE];
};

}  // namespace quendrix_bench
