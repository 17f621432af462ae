// ping by pointer call and by variant call, each beside what bounds it.
#include <benchmark/benchmark.h>

#include "limit.hpp"
#include "session.hpp"

namespace quendrix_bench {
namespace {

void run_ptrcall(benchmark::State &state, gdx_method_ptrcall_fn fn, void *userdata, gdx_instance instance) {
  int64_t argument = 7, result = 0;
  const gdx_cptr args[1] = {&argument};
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn);  // an indirect call every time, as the engine makes it
    fn(userdata, instance, args, &result);
    benchmark::DoNotOptimize(result);
  }
  if (result != 7251) state.SkipWithError("ping answered wrong");
}

void ping_ptrcall(benchmark::State &state) {
  Session session;
  const standin::Method &ping = session.ping();
  run_ptrcall(state, ping.ptrcall, ping.userdata, session.instance());
}

void ping_limit(benchmark::State &state) {
  run_ptrcall(state, &quendrix_bench::ping_limit, nullptr, nullptr);
}

void ping_variant_call(benchmark::State &state) {
  Session session;
  VariantCall call(session, 7);
  for (auto _ : state) call();
  if (call.check() != 7251) state.SkipWithError("ping answered wrong");
}

// The interface calls one variant call of ping makes, in its order, made
// straight from here: the stand-in's share of a variant call. It follows the
// bindings' variant path by hand, so it must change when that path does.
void ping_variant_call_standin_share(benchmark::State &state) {
  Session session;
  auto lookup = &standin::Engine::lookup;
  auto copy = reinterpret_cast<gdx_fn_variant_new_copy>(lookup("variant_new_copy"));
  auto destroy = reinterpret_cast<gdx_fn_variant_destroy>(lookup("variant_destroy"));
  auto to_type = reinterpret_cast<gdx_fn_get_variant_to_type_constructor>(lookup("get_variant_to_type_constructor"));
  auto from_type =
      reinterpret_cast<gdx_fn_get_variant_from_type_constructor>(lookup("get_variant_from_type_constructor"));
  gdx_to_type_fn to_int = to_type(GDX_TYPE_INT);
  gdx_from_type_fn from_int = from_type(GDX_TYPE_INT);
  void *argument = session.engine().new_variant(standin::Value::integer(7));
  alignas(8) unsigned char argv[GDX_VARIANT_SIZE], ret[GDX_VARIANT_SIZE], result[GDX_VARIANT_SIZE];
  int64_t value = 0, answer = 7251;
  for (auto _ : state) {
    copy(argv, argument);       // the argument, copied in
    to_int(&value, argv);       // read as an integer
    from_int(ret, &answer);     // the answer made a variant
    destroy(argv);
    copy(result, ret);          // the answer, copied out
    destroy(ret);
    destroy(result);            // the engine's own, after the call
    benchmark::DoNotOptimize(value);
  }
  session.engine().destroy_variant(argument);
}

}  // namespace

BENCHMARK(ping_ptrcall);
BENCHMARK(ping_limit);
BENCHMARK(ping_variant_call);
BENCHMARK(ping_variant_call_standin_share);

}  // namespace quendrix_bench
