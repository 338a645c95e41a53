// Wall-clock timings of the six finders, for a person to run (not a test):
//   finders_benchmark [--with_1e9] [Google Benchmark flags]
// Trial division at 10^6 and 10^7, the sieve at 10^7 and 10^8; --with_1e9 adds the sieve
// at 10^9, which takes 4 GB of bins per call. Where primesieve was found, its
// single-threaded count at the sieve's bounds is timed as well, for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <parprimes/sieve_finders.h>
#include <parprimes/trial_finders.h>

#ifdef PARPRIMES_HAVE_PRIMESIEVE
#include <primesieve.hpp>
#endif

namespace {

using FinderFn = void (*)(uint64_t, uint64_t*, uint64_t*);

// The number of primes up to each bound timed here: the result arrays' length and the
// check of every finder's count.
const std::map<int64_t, uint64_t> kPrimeCounts = {
    {1000000, 78498}, {10000000, 664579}, {100000000, 5761455}, {1000000000, 50847534}};

void time_finder(benchmark::State& state, FinderFn finder) {
  const auto bound = static_cast<uint64_t>(state.range(0));
  const uint64_t expected = kPrimeCounts.at(state.range(0));
  // Allocated, and its pages touched, before the clock runs.
  std::vector<uint64_t> result(expected, 0);
  uint64_t size = 0;
  for (auto _ : state) {
    finder(bound, &size, result.data());
    benchmark::DoNotOptimize(size);
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  if (size != expected) {
    state.SkipWithError(("wrong count " + std::to_string(size) + ", expected " +
                         std::to_string(expected)).c_str());
    return;
  }
  state.counters["primes"] = static_cast<double>(size);
}

#ifdef PARPRIMES_HAVE_PRIMESIEVE
void time_primesieve_count(benchmark::State& state) {
  primesieve::set_num_threads(1);
  const auto bound = static_cast<uint64_t>(state.range(0));
  uint64_t count = 0;
  for (auto _ : state) {
    count = primesieve::count_primes(0, bound);
    benchmark::DoNotOptimize(count);
  }
  if (count != kPrimeCounts.at(state.range(0))) state.SkipWithError("wrong count");
  state.counters["primes"] = static_cast<double>(count);
}
#endif

void register_finder(const char* name, FinderFn finder, const std::vector<int64_t>& bounds) {
  auto* bm = benchmark::RegisterBenchmark(name, time_finder, finder);
  for (const int64_t b : bounds) bm->Arg(b);
  bm->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  // Our one flag is taken out before Google Benchmark reads the rest.
  bool with_1e9 = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--with_1e9") == 0)
      with_1e9 = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;

  const std::vector<int64_t> trial_bounds = {1000000, 10000000};
  std::vector<int64_t> sieve_bounds = {10000000, 100000000};
  if (with_1e9) sieve_bounds.push_back(1000000000);

  register_finder("find_primes_single_naive", find_primes_single_naive, trial_bounds);
  register_finder("find_primes_multi_naive", find_primes_multi_naive, trial_bounds);
  register_finder("find_primes_open_mp_naive", find_primes_open_mp_naive, trial_bounds);
  register_finder("find_primes_single_filter", find_primes_single_filter, sieve_bounds);
  register_finder("find_primes_multi_filter", find_primes_multi_filter, sieve_bounds);
  register_finder("find_primes_open_mp_filter", find_primes_open_mp_filter, sieve_bounds);
#ifdef PARPRIMES_HAVE_PRIMESIEVE
  auto* oracle = benchmark::RegisterBenchmark("primesieve_count_1_thread", time_primesieve_count);
  for (const int64_t b : sieve_bounds) oracle->Arg(b);
  oracle->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
