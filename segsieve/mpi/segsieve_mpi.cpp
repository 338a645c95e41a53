// segsieve_mpi: the segsieve engine distributed with MPI. Every rank parses the same command
// line; rank 0 deals chunks of the interval (chunk_dealer.h) and works on them too, every
// other rank asks it for chunk after chunk; each counts its chunks with the engine and its
// OpenMP threads. One reduction at the end combines the counts; rank 0 alone prints.
#include <mpi.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chunk_dealer.h"
#include "chunk_plan.h"
#include "options.h"
#include "segsieve.h"

namespace {

using parprimes::segsieve_cli::Options;
using parprimes::segsieve_cli::Program;
using parprimes::segsieve_mpi::ChunkDealer;
using parprimes::segsieve_mpi::ChunkPlan;
using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "segsieve_mpi";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// What one rank did. The first four fields are summed over the ranks in one reduction.
struct Tally {
  uint64_t count = 0;      // primes found
  uint64_t sum = 0;        // their sum modulo 2^64
  uint64_t chunks = 0;     // chunks counted
  uint64_t index_sum = 0;  // the sum of their indices modulo 2^64
  double busy = 0;         // seconds spent in the engine (building its state, counting)
};

// The rank's share of its machine's cores: the cores it may run on, and no more than the
// machine's cores divided among the ranks that share the machine.
int default_threads_of(MPI_Comm comm) {
  MPI_Comm node;
  MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  int node_ranks = 1;
  MPI_Comm_size(node, &node_ranks);
  MPI_Comm_free(&node);
  const int machine = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int allowed = omp_get_num_procs();
  return std::clamp(std::min(allowed, machine / node_ranks), 1, parprimes::segsieve::kMaxThreads);
}

double seconds_since(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Counts every chunk that `next` hands out. The engine's state is built at the first chunk,
// so a rank that gets none (more ranks than chunks) builds none.
Tally work(const Options& options, int threads, const ChunkPlan& plan,
           const std::function<std::optional<uint64_t>()>& next) {
  Tally tally;
  std::optional<parprimes::segsieve::Sieve> sieve;
  while (const std::optional<uint64_t> index = next()) {
    const auto chunk = plan.chunk(*index);
    const auto began = Clock::now();
    if (!sieve) sieve.emplace(options.stop, threads);
    const auto found = sieve->count_sum(chunk.first, chunk.last, threads);
    tally.busy += seconds_since(began);
    tally.count += found.count;
    tally.sum += found.sum;
    tally.chunks += 1;
    tally.index_sum += *index;
  }
  return tally;
}

// The message for a failure inside the work loop.
std::string failure(int rank) {
  const std::string who = std::string(kProgram) + ": rank " + std::to_string(rank) + ": ";
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return who + "out of memory\n";
  } catch (const std::exception& error) {
    return who + error.what() + "\n";
  } catch (...) {
    return who + "unknown error\n";
  }
}

// 0 + 1 + ... + (n - 1) modulo 2^64: the index sum when every chunk is counted once.
uint64_t index_sum_of(uint64_t n) {
  return n % 2 == 0 ? (n / 2) * (n - 1) : n * ((n - 1) / 2);
}

// Collective: gathers every rank's tally to rank 0, which prints one line per rank and the
// imbalance (the largest busy time over the mean) on standard error.
void gather_stats(MPI_Comm comm, const Tally& mine) {
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &ranks);
  // Busy time travels as whole nanoseconds, so that one 64-bit type carries the row.
  const uint64_t row[3] = {mine.chunks, mine.count, static_cast<uint64_t>(mine.busy * 1e9)};
  std::vector<uint64_t> rows(rank == 0 ? static_cast<size_t>(ranks) * 3 : 0);
  MPI_Gather(row, 3, MPI_UINT64_T, rows.data(), 3, MPI_UINT64_T, 0, comm);
  if (rank != 0) return;
  double largest = 0;
  double total = 0;
  for (int r = 0; r < ranks; ++r) {
    const uint64_t* line = &rows[static_cast<size_t>(r) * 3];
    const double busy = static_cast<double>(line[2]) / 1e9;
    std::fprintf(stderr, "rank %d: %llu chunks, %llu primes, %.3f s busy\n", r,
                 static_cast<unsigned long long>(line[0]), static_cast<unsigned long long>(line[1]),
                 busy);
    largest = std::max(largest, busy);
    total += busy;
  }
  const double mean = total / ranks;
  std::fprintf(stderr, "imbalance: %.3f (largest busy time over the mean)\n",
               mean > 0 ? largest / mean : 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  int provided = MPI_THREAD_SINGLE;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
  const MPI_Comm comm = MPI_COMM_WORLD;
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &ranks);

  // Every rank reads the same command line to the same outcome; rank 0 alone prints it.
  const int default_threads = default_threads_of(comm);
  Options options;
  try {
    options = parprimes::segsieve_cli::parse_options({argv + 1, argv + argc}, default_threads,
                                                     Program::segsieve_mpi);
  } catch (const parprimes::segsieve_cli::UsageError& e) {
    if (rank == 0) {
      std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
      std::fputs(parprimes::segsieve_cli::usage_hint(Program::segsieve_mpi).c_str(), stderr);
    }
    MPI_Finalize();
    return kExitUsage;
  }
  if (options.help || options.version) {
    if (rank == 0) {
      const std::string text =
          options.help ? parprimes::segsieve_cli::help_text(default_threads, Program::segsieve_mpi)
                       : parprimes::segsieve_cli::version_line(Program::segsieve_mpi);
      std::fputs(text.c_str(), stdout);
    }
    MPI_Finalize();
    return 0;
  }
  if (provided < MPI_THREAD_SERIALIZED && ranks > 1) {
    if (rank == 0)
      std::fprintf(stderr, "%s: the MPI library does not offer MPI_THREAD_SERIALIZED\n", kProgram);
    MPI_Abort(comm, kExitFailure);
  }
  const int threads = options.threads;
  const uint64_t length = options.chunk > 0 ? options.chunk
                                            : parprimes::segsieve_mpi::default_chunk_length(
                                                  options.start, options.stop, ranks, threads);
  const ChunkPlan plan(options.start, options.stop, length);

  MPI_Barrier(comm);  // the timed run starts when every rank is up
  const auto started = Clock::now();
  Tally mine;
  if (rank == 0) {
    ChunkDealer dealer(comm, plan.count());
    try {
      dealer.serve();
      mine = work(options, threads, plan, [&dealer] { return dealer.take(); });
    } catch (...) {
      std::fputs(failure(rank).c_str(), stderr);
      dealer.abort_job(kExitFailure);
    }
    dealer.join();
  } else {
    try {
      mine = work(options, threads, plan,
                  [&] { return parprimes::segsieve_mpi::request_chunk(comm, plan.count()); });
    } catch (...) {
      std::fputs(failure(rank).c_str(), stderr);
      MPI_Abort(comm, kExitFailure);
    }
  }

  const uint64_t part[4] = {mine.count, mine.sum, mine.chunks, mine.index_sum};
  uint64_t total[4] = {0, 0, 0, 0};
  MPI_Reduce(part, total, 4, MPI_UINT64_T, MPI_SUM, 0, comm);
  const double elapsed = seconds_since(started);
  if (options.stats) gather_stats(comm, mine);

  int status = 0;
  if (rank == 0) {
    // A count goes out only when every chunk was counted exactly once.
    if (total[2] != plan.count() || total[3] != index_sum_of(plan.count())) {
      std::fprintf(stderr, "%s: %llu chunks counted for %llu: no result\n", kProgram,
                   static_cast<unsigned long long>(total[2]),
                   static_cast<unsigned long long>(plan.count()));
      MPI_Abort(comm, kExitFailure);
    }
    if (options.sum) {
      std::printf("%llu %llu\n", static_cast<unsigned long long>(total[0]),
                  static_cast<unsigned long long>(total[1]));
    } else {
      std::printf("%llu\n", static_cast<unsigned long long>(total[0]));
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      std::fprintf(stderr, "%s: cannot write the result to standard output\n", kProgram);
      status = kExitFailure;
    }
    if (options.time) std::fprintf(stderr, "%.3f s\n", elapsed);
  }
  MPI_Finalize();
  return status;
}
