#include "options.h"

#include <parprimes_version.h>
#include <CLI/CLI.hpp>

#include <optional>

#include "numbers.h"
#include "segsieve.h"

namespace parprimes::segsieve_cli {
namespace {

constexpr const char* kDescription =
    "Counts the primes in [START, STOP] (START defaults to 0) with a segmented sieve of\n"
    "Eratosthenes. Numbers: 0 to 18446744073709551615, as digits or as 1e10, 2.5e9, 10^10.";
constexpr const char* kMpiDescription =
    "Counts the primes in [START, STOP] (START defaults to 0) with the segsieve engine on\n"
    "MPI ranks, across machines, and OpenMP threads in each rank; run it under mpirun:\n"
    "  mpirun -np R segsieve_mpi [START] STOP [options]\n"
    "Numbers: 0 to 18446744073709551615, as digits or as 1e10, 2.5e9, 10^10.";

struct Parsed {
  std::vector<std::string> numbers;
  std::string threads;
  std::string chunk;
  Options options;
};

// The app and the strings it fills; the numbers are read afterwards by parse_count.
std::unique_ptr<CLI::App> make_app(Parsed& parsed, int default_threads, Program program) {
  const bool mpi = program == Program::segsieve_mpi;
  auto app =
      std::make_unique<CLI::App>(mpi ? kMpiDescription : kDescription, program_name(program));
  app->set_help_flag("-h,--help", "Print this help and exit");
  app->add_option("START STOP", parsed.numbers,
                  "The interval, both ends included; START defaults to 0")
      ->expected(1, 2)
      ->type_name("");
  if (!mpi)
    app->add_flag("-p,--print", parsed.options.print,
                  "Print every prime of the interval, one per line, instead of the count");
  app->add_flag("--sum", parsed.options.sum,
                "Print 'COUNT SUM', SUM being the sum of the primes modulo 2^64");
  app->add_option("-t,--threads", parsed.threads,
                  mpi ? "Threads per rank, 1 to 1024 (default: " + std::to_string(default_threads) +
                            ", this rank's share of its machine's cores)"
                      : "Threads, 1 to 1024 (default: " + std::to_string(default_threads) +
                            ", the logical cores)")
      ->type_name("N");
  app->add_flag("--time", parsed.options.time, "Print the elapsed seconds on standard error");
  if (mpi) {
    app->add_flag("--stats", parsed.options.stats,
                  "Print each rank's chunks, primes and busy seconds, then the imbalance, on "
                  "standard error");
    app->add_option("--chunk", parsed.chunk,
                    "Numbers per chunk, the unit a rank takes (default: about 32 per rank)")
        ->type_name("N");
    app->add_option("-o,--output", parsed.options.output,
                    "Write the result line to FILE, checked, instead of standard output")
        ->type_name("FILE")
        ->check([](const std::string& file) {
          return file.empty() ? std::string("FILE is empty") : std::string();
        });
  }
  app->add_flag("--version", parsed.options.version, "Print the version and exit");
  app->get_formatter()->column_width(22);
  return app;
}

uint64_t read_number(const std::string& name, const std::string& text) {
  const std::optional<uint64_t> value = parse_count(text);
  if (!value)
    throw UsageError(name + " must be a whole number from 0 to 18446744073709551615, not '" + text +
                     "'");
  return *value;
}

}  // namespace

Options parse_options(const std::vector<std::string>& args, int default_threads, Program program) {
  Parsed parsed;
  const auto app = make_app(parsed, default_threads, program);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    parsed.options.help = true;
    return parsed.options;
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
  Options options = parsed.options;
  if (options.version) return options;
  if (options.print && options.sum) throw UsageError("--print and --sum cannot be combined");
  if (parsed.numbers.empty()) throw UsageError("STOP is missing");
  if (parsed.numbers.size() == 2) options.start = read_number("START", parsed.numbers[0]);
  options.stop = read_number("STOP", parsed.numbers.back());
  options.threads = default_threads;
  if (!parsed.threads.empty()) {
    const std::optional<uint64_t> t = parse_count(parsed.threads);
    if (!t || *t < 1 || *t > static_cast<uint64_t>(segsieve::kMaxThreads))
      throw UsageError("--threads must be a whole number from 1 to 1024, not '" + parsed.threads +
                       "'");
    options.threads = static_cast<int>(*t);
  }
  if (!parsed.chunk.empty()) {
    const std::optional<uint64_t> c = parse_count(parsed.chunk);
    if (!c || *c == 0)
      throw UsageError("--chunk must be a whole number from 1 to 18446744073709551615, not '" +
                       parsed.chunk + "'");
    options.chunk = *c;
  }
  return options;
}

std::string help_text(int default_threads, Program program) {
  Parsed parsed;
  const auto app = make_app(parsed, default_threads, program);
  std::string text = app->help();
  while (text.ends_with("\n\n")) text.pop_back();
  return text +
         "\nExit status: 0 on success, 1 when the output cannot be written or memory runs\n"
         "out, 2 for bad usage.\n";
}

const char* program_name(Program program) {
  return program == Program::segsieve_mpi ? "segsieve_mpi" : "segsieve";
}

std::string usage_hint(Program program) {
  return std::string("Try '") + program_name(program) + " --help'.\n";
}

std::string version_line(Program program) {
  const std::string commit = PARPRIMES_COMMIT;
  return std::string(program_name(program)) + " " + PARPRIMES_VERSION +
         (commit.empty() ? "" : " (" + commit + ")") + "\n";
}

}  // namespace parprimes::segsieve_cli
