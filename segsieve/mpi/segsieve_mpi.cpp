// segsieve_mpi: the segsieve engine distributed with MPI. Every rank parses the same command
// line; rank 0 deals chunks of the interval (chunk_dealer.h) and works on them too, every
// other rank asks it for chunk after chunk; each counts its chunks with the engine and its
// OpenMP threads (rank_work.h, the work loop without MPI). One reduction at the end combines
// the counts; rank 0 alone prints, to standard output or to the --output file
// (parprimes/files.h). With -c the ranks count k-tuplets, each chunk those that start in it
// (tuplet_edges.h), and rank 0 prints them as segsieve -c does. With --journal rank 0 records
// each finished chunk (journal.h) and deals only the chunks the journal does not hold.
#include <malloc.h>
#include <mpi.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chunk_dealer.h"
#include "chunk_plan.h"
#include "chunk_result.h"
#include "journal.h"
#include "options.h"
#include "progress.h"
#include "rank_work.h"
#include "test_switches.h"
#include <parprimes/files.h>
#include <parprimes/segsieve.h>
#include <parprimes/text.h>

namespace {

using parprimes::segsieve_cli::Options;
using parprimes::segsieve_cli::Program;
using parprimes::segsieve_cli::UsageError;
using parprimes::segsieve_mpi::ChunkResult;
using parprimes::segsieve_mpi::Clock;
using parprimes::segsieve_mpi::NumberChunks;
using parprimes::segsieve_mpi::RankWork;
using parprimes::segsieve_mpi::Tally;

constexpr const char* kProgram = "segsieve_mpi";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Blocks up to this size stay in the heap when freed (glibc's largest mmap threshold).
constexpr int kKeepBlocksBelow = 32 << 20;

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

// The kinds -c asks for, as the job counts them: 0 for the primes alone (no -c, or -c1),
// which the engine counts (and sums) without looking for tuplets.
unsigned job_kinds(const Options& options) {
  return options.count_kinds == parprimes::segsieve::tuplet_kind(1) ? 0 : options.count_kinds;
}

// The names of the k-tuplets, k = 1 to 6, as segsieve -c labels its lines.
constexpr std::array<const char*, 6> kTupletLabels = {
    "Primes",          "Twin primes", "Prime triplets", "Prime quadruplets", "Prime quintuplets",
    "Prime sextuplets"};

// The result line(s): "COUNT" or "COUNT SUM"; with -c, as segsieve -c writes them (the count
// alone for one kind, else a labelled line per kind).
std::string result_text(const ChunkResult& found, bool sum, unsigned kinds) {
  if (kinds == 0)
    return std::to_string(found.count) + (sum ? " " + std::to_string(found.sum) : "") + "\n";
  const bool one = std::has_single_bit(kinds);
  std::string text;
  for (int k = 1; k <= 6; ++k) {
    if ((kinds & parprimes::segsieve::tuplet_kind(k)) == 0) continue;
    text += (one ? "" : std::string(kTupletLabels[static_cast<size_t>(k - 1)]) + ": ") +
            std::to_string(found.of_kind(k)) + "\n";
  }
  return text;
}

// What --stats says a rank found: "N primes", or with -c each kind's count in lower case
// ("N twin primes, M prime triplets").
std::string found_text(const uint64_t* counts, unsigned kinds) {
  if (kinds == 0) return std::to_string(counts[0]) + " primes";
  std::string text;
  for (int k = 1; k <= 6; ++k) {
    if ((kinds & parprimes::segsieve::tuplet_kind(k)) == 0) continue;
    std::string label = kTupletLabels[static_cast<size_t>(k - 1)];
    label[0] = static_cast<char>(label[0] - 'A' + 'a');
    text += (text.empty() ? "" : ", ") + std::to_string(counts[k - 1]) + " " + label;
  }
  return text;
}

// Collective: gathers every rank's tally to rank 0, which prints one line per rank and the
// imbalance (the largest busy time over the mean) on standard error.
void gather_stats(MPI_Comm comm, const Tally& mine, unsigned kinds) {
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &ranks);
  // Times travel as whole nanoseconds, so that one 64-bit type carries the row: the chunks,
  // the times, then the count of each kind, k = 1 to 6.
  constexpr int kRow = 9;
  uint64_t row[kRow] = {mine.chunks, static_cast<uint64_t>(mine.busy * 1e9),
                        static_cast<uint64_t>(mine.done * 1e9)};
  for (int k = 1; k <= 6; ++k) row[2 + k] = mine.found.of_kind(k);
  std::vector<uint64_t> rows(rank == 0 ? static_cast<size_t>(ranks) * kRow : 0);
  MPI_Gather(row, kRow, MPI_UINT64_T, rows.data(), kRow, MPI_UINT64_T, 0, comm);
  if (rank != 0) return;
  double largest = 0;
  double total = 0;
  for (int r = 0; r < ranks; ++r) {
    const uint64_t* line = &rows[static_cast<size_t>(r) * kRow];
    const double busy = static_cast<double>(line[1]) / 1e9;
    std::fprintf(stderr, "rank %d: %llu chunks, %s, %.3f s busy, done at %.3f s\n", r,
                 static_cast<unsigned long long>(line[0]), found_text(line + 3, kinds).c_str(),
                 busy, static_cast<double>(line[2]) / 1e9);
    largest = std::max(largest, busy);
    total += busy;
  }
  const double mean = total / ranks;
  std::fprintf(stderr, "imbalance: %.3f (largest busy time over the mean)\n",
               mean > 0 ? largest / mean : 1.0);
}

// Writes `text` to standard output; on failure says why on standard error and gives 1.
int print_checked(const std::string& text) {
  const std::string reason = parprimes::segsieve_cli::write_stdout(text);
  if (reason.empty()) return 0;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", kProgram, reason.c_str());
  return kExitFailure;
}

// The chunk length of a plan: --chunk, or the default for this many ranks.
uint64_t chunk_length_of(const Options& options, int ranks) {
  return options.chunk > 0 ? options.chunk
                           : parprimes::segsieve_mpi::default_chunk_length(
                                 options.start, options.stop, ranks, options.threads);
}

// The chunk length, and a plan that has a chunk count; a --chunk so short that the count
// exceeds 2^64 - 1 is a usage error, and so is one that cuts the interval into more chunks
// than a journal takes, with --journal (its lines would fill the disk: journal.h).
NumberChunks plan_of(const Options& options, int ranks) {
  const uint64_t length = chunk_length_of(options, ranks);
  const std::optional<uint64_t> chunks =
      NumberChunks::chunk_count(options.start, options.stop, length);
  if (!chunks)
    throw UsageError("--chunk " + std::to_string(length) + " cuts [" +
                     std::to_string(options.start) + ", " + std::to_string(options.stop) +
                     "] into more than 18446744073709551615 chunks; give a longer --chunk");
  using parprimes::segsieve_mpi::kJournalMostChunks;
  if (!options.journal.empty() && *chunks > kJournalMostChunks) {
    const uint64_t shortest =
        parprimes::segsieve_mpi::shortest_journal_chunk(options.start, options.stop);
    throw UsageError("--chunk " + std::to_string(length) + " cuts [" +
                     std::to_string(options.start) + ", " + std::to_string(options.stop) +
                     "] into " + std::to_string(*chunks) + " chunks, more than --journal takes (" +
                     std::to_string(kJournalMostChunks) + "); give --chunk " +
                     std::to_string(shortest) + " or more");
  }
  return NumberChunks(options.start, options.stop, length);
}

// A journal's warnings and errors name its path: shown with their control characters escaped.
void warn(const std::string& message) {
  std::fprintf(stderr, "%s: warning: %s\n", kProgram,
               parprimes::text::escape_controls(message).c_str());
}

// --journal, on rank 0: opens the journal for this job; on every rank: learns the outcome, and
// the plan becomes the journal's (its chunk length). Returns 0, or the exit status of a
// journal refused (2: another job's; 1: unreadable or damaged), the same on every rank.
int open_journal(MPI_Comm comm, int rank, const Options& options,
                 std::optional<parprimes::segsieve_mpi::Journal>& journal,
                 std::optional<NumberChunks>& plan) {
  uint64_t outcome[2] = {0, plan->length()};  // status, chunk length
  if (rank == 0) {
    try {
      const parprimes::segsieve_mpi::JournalJob job{options.start, options.stop,
                                                    options.chunk, plan->length(),
                                                    options.sum,   job_kinds(options)};
      journal.emplace(options.journal, job, warn);
      outcome[1] = journal->chunk_length();
    } catch (const parprimes::segsieve_mpi::JournalError& e) {
      std::fprintf(stderr, "%s: %s\n", kProgram,
                   parprimes::text::escape_controls(e.what()).c_str());
      outcome[0] = static_cast<uint64_t>(e.status);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "%s: out of memory reading the journal\n", kProgram);
      outcome[0] = kExitFailure;
    }
  }
  MPI_Bcast(outcome, 2, MPI_UINT64_T, 0, comm);
  if (outcome[0] == 0) plan.emplace(options.start, options.stop, outcome[1]);
  return static_cast<int>(outcome[0]);
}

// The journal's chunks: their counts, number and index sum, as a Tally adds them up.
Tally journal_tally(const parprimes::segsieve_mpi::Journal& journal) {
  Tally tally;
  for (const auto& [index, result] : journal.done()) {
    tally.found += result;
    tally.chunks += 1;
    tally.index_sum += index;
  }
  return tally;
}

// --status on rank 0: the chunks done (the journal's and those of this run, `finished`) over
// the plan's.
std::unique_ptr<parprimes::segsieve_cli::StatusLine> status_line(
    const Options& options, const NumberChunks& plan, uint64_t from_journal,
    const std::atomic<uint64_t>& finished) {
  const double chunks = static_cast<double>(plan.count());
  const auto fraction = [&finished, from_journal, chunks] {
    return chunks > 0
               ? static_cast<double>(from_journal + finished.load(std::memory_order_relaxed)) /
                     chunks
               : 0.0;
  };
  return std::make_unique<parprimes::segsieve_cli::StatusLine>(
      parprimes::segsieve_cli::status_shown(options.status), kProgram, fraction,
      chunks > 0 ? static_cast<double>(from_journal) / chunks : 0.0);
}

// What the steps of a run share. Rank 0 alone holds the output file, the journal and the
// dealer.
struct Run {
  MPI_Comm comm = MPI_COMM_WORLD;
  int rank = 0;
  int ranks = 1;
  int default_threads = 1;
  Options options;
  std::optional<NumberChunks> plan;
  std::optional<parprimes::files::ReplacedFile> output;
  std::optional<parprimes::segsieve_mpi::Journal> journal;
  std::optional<parprimes::segsieve_mpi::ChunkDealer> dealer;
  // Read once, at start: the test-only switches (test_switches.h).
  parprimes::segsieve_mpi::TestSwitches switches =
      parprimes::segsieve_mpi::TestSwitches::from_environment();
  uint64_t recorded = 0;              // journal lines of this run
  std::atomic<uint64_t> finished{0};  // chunks of this run counted, for --status

  // Rank 0, for each chunk counted by any rank: counts it for --status and records it in the
  // journal.
  void record(uint64_t index, const ChunkResult& result) {
    finished.fetch_add(1, std::memory_order_relaxed);
    if (!journal) return;
    journal->record(index, result);
    if (++recorded == switches.exit_after) std::_Exit(kExitFailure);
  }
};

// The outcome of a step that may end the run: nothing to go on, else the exit status, the
// same on every rank.
using Ending = std::optional<int>;

// Every rank reads the same command line to the same outcome; rank 0 alone prints what it
// says (a usage error, the help, the version).
Ending read_command_line(Run& run, int argc, char** argv, int provided) {
  try {
    run.options = parprimes::segsieve_cli::parse_options(
        {argv + 1, argv + argc}, run.default_threads, Program::segsieve_mpi);
    if (!run.options.help && !run.options.version)
      run.plan.emplace(plan_of(run.options, run.ranks));
  } catch (const UsageError& e) {
    if (run.rank == 0) {
      std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
      std::fputs(parprimes::segsieve_cli::usage_hint(Program::segsieve_mpi).c_str(), stderr);
    }
    return kExitUsage;
  }
  if (run.options.help || run.options.version) {
    if (run.rank != 0) return 0;
    return print_checked(
        run.options.help
            ? parprimes::segsieve_cli::help_text(run.default_threads, Program::segsieve_mpi)
            : parprimes::segsieve_cli::version_line(Program::segsieve_mpi));
  }
  if (provided < MPI_THREAD_FUNNELED) {
    if (run.rank == 0)
      std::fprintf(stderr, "%s: the MPI library does not offer MPI_THREAD_FUNNELED\n", kProgram);
    MPI_Abort(run.comm, kExitFailure);
  }
  return std::nullopt;
}

// Why the --output file cannot be written, on standard error.
void report_unwritable(const std::string& output, const parprimes::files::FileError& error) {
  std::fprintf(stderr, "%s: cannot write the result to '%s': %s\n", kProgram,
               parprimes::text::escape_controls(output).c_str(), error.what());
}

// --output: checked by rank 0 before any work, so that a long run does not end in a file
// that cannot be written; and never the --journal file, which the result would replace
// (bad usage). Every rank learns the outcome and ends alike.
Ending open_output(Run& run) {
  int refused = 0;
  if (run.rank == 0 && !run.options.output.empty()) {
    try {
      run.output.emplace(run.options.output);
      if (!run.options.journal.empty() && run.output->is_the_file(run.options.journal)) {
        std::fprintf(stderr, "%s: --output and --journal name the same file '%s'\n%s", kProgram,
                     parprimes::text::escape_controls(run.options.journal).c_str(),
                     parprimes::segsieve_cli::usage_hint(Program::segsieve_mpi).c_str());
        refused = kExitUsage;
      }
    } catch (const parprimes::files::FileError& e) {
      report_unwritable(run.options.output, e);
      refused = kExitFailure;
    }
  }
  MPI_Bcast(&refused, 1, MPI_INT, 0, run.comm);
  if (refused != 0) return refused;
  return std::nullopt;
}

// Rank 0 makes the dealer, which deals the chunks the journal does not hold; each rank learns
// its first chunk and how many chunks the run has to count.
struct FirstDeal {
  uint64_t first = 0;
  uint64_t todo = 0;
};
FirstDeal deal_first_chunks(Run& run) {
  uint64_t first_and_todo[2] = {0, 0};
  std::vector<uint64_t> firsts;
  if (run.rank == 0) {
    std::vector<uint64_t> skipped;
    if (run.journal)
      for (const auto& entry : run.journal->done()) skipped.push_back(entry.first);
    run.dealer.emplace(
        run.comm, run.plan->count(), std::move(skipped),
        [&run](uint64_t index, const ChunkResult& result) { run.record(index, result); });
    firsts = run.dealer->firsts();
    first_and_todo[1] = run.dealer->todo();
  }
  MPI_Scatter(firsts.data(), 1, MPI_UINT64_T, &first_and_todo[0], 1, MPI_UINT64_T, 0, run.comm);
  MPI_Bcast(&first_and_todo[1], 1, MPI_UINT64_T, 0, run.comm);
  return {first_and_todo[0], first_and_todo[1]};
}

// This rank's part of the job: rank 0 counts its chunks in slices, answering the other ranks'
// requests between them; every other rank asks rank 0 for chunk after chunk. An error on any
// rank ends the whole job (MPI_Abort): a partial count is never printed.
Tally count_chunks(Run& run, const FirstDeal& deal, Clock::time_point started) {
  const int threads = run.options.threads;
  const NumberChunks& plan = *run.plan;
  try {
    if (run.rank == 0) {
      const auto status = status_line(run.options, plan,
                                      run.journal ? run.journal->done().size() : 0, run.finished);
      auto& dealer = *run.dealer;
      // Alone, rank 0 has no one to answer: whole chunks, one engine call each.
      const auto slice = [&](double pace) {
        if (run.ranks == 1) return plan.length();
        return parprimes::segsieve_mpi::slice_within(
            parprimes::segsieve_mpi::slice_length(plan.length(), run.options.stop, threads,
                                                  dealer.slices_per_chunk()),
            pace, threads);
      };
      const Tally mine = parprimes::segsieve_mpi::work(
          {run.options.stop, run.options.sum, job_kinds(run.options), threads, plan, slice,
           [&dealer] { return dealer.take(); }, [&dealer] { dealer.answer(); },
           [&run](uint64_t index, const ChunkResult& result) { run.record(index, result); },
           run.switches.pause_of(run.rank)},
          started);
      dealer.finish();
      status->finish();
      return mine;
    }
    parprimes::segsieve_mpi::ChunkRequester requester(run.comm, deal.todo, deal.first);
    return parprimes::segsieve_mpi::work({run.options.stop, run.options.sum, job_kinds(run.options),
                                          threads, plan, [&plan](double) { return plan.length(); },
                                          [&requester] { return requester.next(); }, nullptr,
                                          [&requester](uint64_t index, const ChunkResult& result) {
                                            requester.report(index, result);
                                          },
                                          run.switches.pause_of(run.rank)},
                                         started);
  } catch (...) {
    std::fputs(failure(run.rank).c_str(), stderr);
    MPI_Abort(run.comm, kExitFailure);
  }
  return {};  // not reached: MPI_Abort ends the job
}

// Rank 0: adds the journal's chunks to the ranks' `total` and closes the journal. Returns the
// exit status so far (1 when the journal could not be closed).
int add_journal(Run& run, Tally& total) {
  const Tally from_journal = journal_tally(*run.journal);
  const uint64_t counted = total.chunks;
  total.found += from_journal.found;
  total.chunks += from_journal.chunks;
  total.index_sum += from_journal.index_sum;
  if (run.options.stats)
    std::fprintf(stderr, "journal: %llu chunks from the journal, %llu counted\n",
                 static_cast<unsigned long long>(from_journal.chunks),
                 static_cast<unsigned long long>(counted));
  try {
    run.journal->close();
  } catch (const parprimes::segsieve_mpi::JournalError& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, parprimes::text::escape_controls(e.what()).c_str());
    return kExitFailure;
  }
  return 0;
}

// Rank 0: prints the count (and sum) of the whole job, to standard output or the --output
// file, once every chunk of the plan is known to be counted exactly once (from the journal
// or by a rank) and the plan has chunks unless the interval is empty. Returns the exit status.
int print_result(Run& run, const Tally& total, double elapsed) {
  const uint64_t chunks = run.plan->count();
  if (total.chunks != chunks || total.index_sum != index_sum_of(chunks) ||
      (chunks == 0) != (run.options.start > run.options.stop)) {
    std::fprintf(stderr, "%s: %llu chunks counted for %llu: no result\n", kProgram,
                 static_cast<unsigned long long>(total.chunks),
                 static_cast<unsigned long long>(chunks));
    MPI_Abort(run.comm, kExitFailure);
  }
  const std::string line = result_text(total.found, run.options.sum, job_kinds(run.options));
  int status = 0;
  if (run.output) {
    try {
      run.output->write(line);
    } catch (const parprimes::files::FileError& e) {
      report_unwritable(run.options.output, e);
      status = kExitFailure;
    }
  } else {
    status = print_checked(line);
  }
  if (run.options.time) std::fprintf(stderr, "%.3f s\n", elapsed);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Each engine call allocates its segments and the sieving primes' positions and frees them
  // on return; rank 0 makes several calls per chunk (its slices). By default glibc returns
  // such blocks to the kernel at once (mmap, or trimming the heap), and the next call pays a
  // page fault per page to get them back: about 2 ms per call near 10^11, several per cent
  // of a slice. Kept in the heap, they are reused as they are.
  mallopt(M_MMAP_THRESHOLD, kKeepBlocksBelow);
  mallopt(M_TRIM_THRESHOLD, kKeepBlocksBelow);
  int provided = MPI_THREAD_SINGLE;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  Run run;
  MPI_Comm_rank(run.comm, &run.rank);
  MPI_Comm_size(run.comm, &run.ranks);
  run.default_threads = default_threads_of(run.comm);

  Ending ending = read_command_line(run, argc, argv, provided);
  if (!ending) ending = open_output(run);
  if (!ending && !run.options.journal.empty())
    if (const int status = open_journal(run.comm, run.rank, run.options, run.journal, run.plan);
        status != 0)
      ending = status;
  if (ending) {
    MPI_Finalize();
    return *ending;
  }

  const FirstDeal deal = deal_first_chunks(run);
  MPI_Barrier(run.comm);  // the timed run starts when every rank is up
  const auto started = Clock::now();
  const Tally mine = count_chunks(run, deal, started);

  // One reduction combines the ranks' counts; rank 0 adds the journal's and prints.
  constexpr int kParts = ChunkResult::kWords + 2;
  uint64_t part[kParts] = {};
  const auto words = mine.found.words();
  std::copy(words.begin(), words.end(), part);
  part[kParts - 2] = mine.chunks;
  part[kParts - 1] = mine.index_sum;
  uint64_t sums[kParts] = {};
  MPI_Reduce(part, sums, kParts, MPI_UINT64_T, MPI_SUM, 0, run.comm);
  const double elapsed = seconds_since(started);
  if (run.options.stats) gather_stats(run.comm, mine, job_kinds(run.options));
  int status = 0;
  if (run.rank == 0) {
    Tally total;
    total.found = ChunkResult::from_words(sums);
    total.chunks = sums[kParts - 2];
    total.index_sum = sums[kParts - 1];
    if (run.journal) status = add_journal(run, total);
    if (const int printed = print_result(run, total, elapsed); printed != 0) status = printed;
  }
  MPI_Finalize();
  return status;
}
