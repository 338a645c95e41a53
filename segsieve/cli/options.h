/// @file  options.h
/// @brief The segsieve command line: `segsieve [START] STOP [options]`, read with CLI11;
///        with -n, `segsieve N [START] -n` (a negative N: the |N|th prime before START);
///        with -d DIST, `segsieve [START] -d DIST` for [START, START + DIST];
///        -c N / -p N (written -c2, --count=2, or -c 2 as primesieve reads it) count or print
///        the k-tuplets, k = N = 1 to 6, several kinds at once joined (-c23 as -c2 -c3);
///        -s KiB sets the segment; -q is taken and changes nothing (the output is quiet).
///        Numbers are read by parprimes::parse_count (digits, 1e10, 2.5e9, 10^10, 2^64-1).
///        segsieve_mpi reads the same command line (same numbers, options and messages),
///        without --print, -n, --size and --cpu-info, and with --chunk, --output and --journal.
///
/// Rules beyond CLI11's: an option's value is never empty or blank; a flag takes no value
/// ("--sum=0" is an error, not a way to turn it off), and -c / -p take an N of 1 to 6 only,
/// joined to them (-c2, --count=2, several digits each once: -c23; "--print=0" and "-c22" are
/// errors) or, bare, from the argument after them when that is one digit ("-c 2 1e8" and
/// "1e8 -c 2" count twins, "-c 7" is an error, "-c 12" and "-c 23" are STOP 12 and 23);
/// START + DIST past 2^64 - 1 is an error, not a wrap; --help and --version are given alone,
/// --cpu-info alone or with -s (anything else beside them is an error). Every message shows the
/// control characters of the arguments it echoes as escapes (parprimes::text::escape_controls), so
/// it stays one line on a terminal.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace parprimes::segsieve_cli {

/// Whose command line: segsieve's, or segsieve_mpi's (the engine distributed with MPI).
enum class Program { segsieve, segsieve_mpi };

/// The --status line: on a terminal only (the default), always (--status), never (--no-status).
enum class StatusMode { automatic, on, off };

struct Options {
  uint64_t start = 0;
  uint64_t stop = 0;
  bool print = false;
  unsigned print_kinds = 0;  ///< -p N: the segsieve::tuplet_kind(N) bits; -p alone is N = 1
  unsigned count_kinds = 0;  ///< -c N, the same; 0 when no -c was given (a plain count)
  bool sum = false;
  bool nth = false;  ///< -n: print the nth prime after start (nth_n > 0), before it (< 0)
  int64_t nth_n = 0;
  bool time = false;
  int threads = 1;
  uint64_t segment_kib = 0;  ///< -s: the segment in KiB, a power of two; 0 for the default
  uint64_t size_asked = 0;   ///< -s as given (16 to 8192), rounded down to segment_kib
  StatusMode status = StatusMode::automatic;
  bool help = false;
  bool version = false;
  bool cpu_info = false;  ///< --cpu-info: print the instruction set and cache sizes, and exit

  bool stats = false;   ///< the phases' seconds; segsieve_mpi: per-rank lines and the imbalance
  uint64_t chunk = 0;   ///< segsieve_mpi: numbers per chunk, 0 for its default
  std::string output;   ///< segsieve_mpi: the file for the result line, "" for standard output
  std::string journal;  ///< segsieve_mpi: the journal of finished chunks, "" for none
};

/// A command line that cannot be run; what() is the message (without the program name).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Reads args (without the program name); default_threads is the machine's logical cores.
/// Throws UsageError, its message passed through parprimes::text::escape_controls.
Options parse_options(const std::vector<std::string>& args, int default_threads,
                      Program program = Program::segsieve);

/// The --help text, every option with its default.
std::string help_text(int default_threads, Program program = Program::segsieve);

/// "segsieve" or "segsieve_mpi", the prefix of the program's messages.
const char* program_name(Program program);
/// The hint after a usage error: "Try 'segsieve --help'.\n".
std::string usage_hint(Program program);
/// The --version line, parprimes::version_line's: "segsieve 0.1.0 (commit abc)\n".
std::string version_line(Program program);

/// The --cpu-info lines: the instruction set the engine uses and why, what the processor
/// offers, the L1 data and L2 cache sizes and how they were found, and the segment size
/// (options.size_asked's when -s was given, said so).
std::string cpu_info_text(const Options& options = {});

/// The note for more threads than the logical cores ("" when threads <= cores): they run as
/// asked, sharing the cores, which is slower.
std::string threads_note(int threads, int cores);

/// The warning line for a PARPRIMES_ISA value that names no instruction set, "" when none.
std::string isa_warning(Program program);

/// Writes text to standard output and flushes it (help, version, a count). Returns "" when
/// every byte went out, else the reason (strerror of the failed call, e.g. "No space left on
/// device"), for a "cannot write ...: reason" message and exit status 1.
std::string write_stdout(std::string_view text);

}  // namespace parprimes::segsieve_cli
