// The hot paths, run for callgrind to count: `quendrix-instructions CASE N
// LIBRARY` loads LIBRARY and runs N calls of CASE inside
// quendrix_measured_CASE, after one call outside it, so that
// --toggle-collect='quendrix_measured_*' counts the N calls and nothing of
// loading, levels or lazy binding.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "limit.hpp"
#include "session.hpp"

using namespace quendrix_bench;

namespace {

// args holds the address of this object's own argument, so a copy would go on reading the first
// object's. Steps are therefore built in place and passed on by reference.
struct Ptrcall {
  gdx_method_ptrcall_fn fn;
  void *userdata;
  gdx_instance instance;
  int64_t argument = 7, result = 0;
  const gdx_cptr args[1] = {&argument};
  void operator()() { fn(userdata, instance, args, &result); }
};

struct Creation {
  standin::Engine &engine;
  void operator()() {
    // unreference must answer that the instance is gone. A false answer aborts the run, so
    // instances cannot pile up over the N rounds.
    if (!engine.unreference(engine.create("QuendrixSpike", true))) fail("a new instance outlived its reference");
  }
};

template <class Step>
void repeat(Step &step, long n) {
  for (long i = 0; i < n; i++) step();
}

}  // namespace

extern "C" {
// C linkage keeps these names unmangled and noinline keeps each a function of its own, so the
// toggle pattern finds them by name.
[[gnu::noinline]] void quendrix_measured_ptrcall(Ptrcall &step, long n) { repeat(step, n); }
[[gnu::noinline]] void quendrix_measured_limit(Ptrcall &step, long n) { repeat(step, n); }
[[gnu::noinline]] void quendrix_measured_variant_call(VariantCall &step, long n) { repeat(step, n); }
[[gnu::noinline]] void quendrix_measured_create_free(Creation &step, long n) { repeat(step, n); }
}

int main(int argc, char **argv) {
  // A wrong argument count leaves n at 0 and ends in the usage text, so argv[3] is read only when
  // it exists. atol gives 0 for text such as "abc", which ends there too, as does -5.
  const char *which = argc == 4 ? argv[1] : "";
  long n = argc == 4 ? std::atol(argv[2]) : 0;
  if (n <= 0) {
    std::fprintf(stderr, "usage: %s ptrcall|limit|variant_call|create_free N LIBRARY\n", argv[0]);
    return 2;
  }
  set_library_path(argv[3]);
  Session session;
  const standin::Method &ping = session.ping();
  if (!std::strcmp(which, "ptrcall") || !std::strcmp(which, "limit")) {
    bool limit = !std::strcmp(which, "limit");
    Ptrcall step{limit ? &ping_limit : ping.ptrcall, limit ? nullptr : ping.userdata,
                 limit ? nullptr : session.instance()};
    step();
    (limit ? quendrix_measured_limit : quendrix_measured_ptrcall)(step, n);
    // Each call overwrites result, so this checks the last answer only: 7251 for the argument 7.
    if (step.result != 7251) fail("ping answered wrong");
  } else if (!std::strcmp(which, "variant_call")) {
    VariantCall step(session, 7);
    step();
    quendrix_measured_variant_call(step, n);
    // check makes its own further call, outside the measured function, so it adds nothing to the
    // count.
    if (step.check() != 7251) fail("ping answered wrong");
  } else if (!std::strcmp(which, "create_free")) {
    Creation step{session.engine()};
    step();
    quendrix_measured_create_free(step, n);
  } else {
    std::fprintf(stderr, "%s: no case %s\n", argv[0], which);
    return 2;
  }
  return 0;
}
