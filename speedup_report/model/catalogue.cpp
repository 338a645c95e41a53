#include "model/catalogue.h"

#include <array>
#include <cstdint>

namespace parprimes::report {
namespace {

// The counting functions and the scan timers take a signed 32-bit bound. The sieve keeps
// 2^31 bins at most.
constexpr uint64_t kInt32Max = 2'147'483'647;
constexpr uint64_t kSieveMax = 2'147'483'648;
// Far beyond a sensible timing, but every bound up to it is one the generator handles.
constexpr uint64_t kGeneratorMax = 1'000'000'000'000;

// The segmented finders take any bound whose primes fit in memory; 1e11 asks for 33 GB.
constexpr uint64_t kSegmentedMax = 10'000'000'000;

constexpr std::array<PairInfo, 7> kPairs{{
    {PairId::generator, "generator", "stepgen_serial against stepgen_omp --no-print", 10'000'000,
     500'000, kGeneratorMax, "stepgen_serial stepgen_omp", 1, 1},
    {PairId::trial, "trial",
     "find_primes_single_naive against _multi_naive and _open_mp_naive (2 threads)", 2'000'000,
     200'000, kSieveMax, "", 3, 0},
    {PairId::sieve, "sieve",
     "find_primes_single_filter against _multi_filter and _open_mp_filter (2 threads)", 50'000'000,
     5'000'000, kSieveMax, "", 3, 0},
    {PairId::segmented, "segmented",
     "find_primes_single_segmented against _open_mp_segmented over the thread list; "
     "primesieve's count as a peer where installed",
     1'000'000'000, 100'000'000, kSegmentedMax, "", 1, 2},
    {PairId::counting, "counting",
     "countPrimeSerial against countPrimeParallelOpenMP; "
     "caculate_prime_serial against caculate_prime_parallel (8 threads)",
     2'000'000, 200'000, kInt32Max, "", 3, 1},
    {PairId::schedules, "schedules",
     "static_scan_timer over the thread list; dynamic_scan_timer (5 threads)", 100'000, 30'000,
     kInt32Max, "static_scan_timer dynamic_scan_timer", 1, 1},
    {PairId::distributed, "distributed",
     "segsieve -t 1 --sum against mpirun -np R segsieve_mpi -t 1 --sum over --ranks "
     "(skipped without Open MPI)",
     5'000'000'000, 100'000'000, UINT64_MAX, "segsieve", 1, 1},  // serial, then per --ranks count
}};

}  // namespace

std::span<const PairInfo> pair_catalogue() {
  return kPairs;
}

const PairInfo* find_pair(std::string_view name) {
  for (const PairInfo& p : kPairs)
    if (p.name == name) return &p;
  return nullptr;
}

const PairInfo& pair_info(PairId id) {
  for (const PairInfo& p : kPairs)
    if (p.id == id) return p;
  return kPairs[0];  // unreachable: every id is in the table
}

}  // namespace parprimes::report
