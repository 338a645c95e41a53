/*
 * Turns the command line into Options in two stages. CLI11 first matches the flags and collects
 * the interval, --threads and --chunk as plain text; parse_count then converts that text and the
 * ranges are checked. The first failure ends the parse through usage_error, so the caller gets
 * either filled options or a status with the text to print.
 */
#include "mpi_options.h"

#include <CLI/CLI.hpp>
#include <parprimes_version.h>

#include <string>
#include <vector>

#include "numbers.h"

namespace parprimes::segsieve_mpi {
namespace {

constexpr const char* kProgram = "segsieve_mpi";
constexpr int kMaxThreads = 1024;

// Leaves `options` empty, which tells the caller not to run.
ParseOutcome usage_error(const std::string& message) {
  ParseOutcome outcome;
  outcome.status = 2;
  outcome.err = std::string(kProgram) + ": " + message + "\nRun '" + kProgram +
                " --help' for more information.\n";
  return outcome;
}

std::string version_text() {
  std::string text = std::string(kProgram) + " " + PARPRIMES_VERSION;
  if (*PARPRIMES_COMMIT != '\0') text += std::string(" (") + PARPRIMES_COMMIT + ")";
  return text + "\n";
}

}  // namespace

ParseOutcome parse_options(int argc, const char* const* argv) {
  CLI::App app("Counts the primes in [START, STOP] with MPI ranks, across machines, and "
               "OpenMP threads in each rank.\nRun it under mpirun: mpirun -np R " +
                   std::string(kProgram) + " [START] STOP [options]",
               kProgram);
  // CLI11 keeps references to these variables and fills them in parse(). Numbers stay text so that
  // forms such as 10^10 reach parse_count.
  std::vector<std::string> numbers;
  std::string threads_text;
  std::string chunk_text;
  Options options;
  app.add_option("START STOP", numbers,
                 "the interval, both ends included; START defaults to 0; 0 to "
                 "18446744073709551615, as digits or as 1e10, 2.5e9, 10^10")
      ->expected(1, 2)
      ->required();
  app.add_flag("--sum", options.sum, "print COUNT SUM, SUM being the primes' sum modulo 2^64");
  app.add_option("-t,--threads", threads_text,
                 "OpenMP threads per rank, 1 to 1024 (default: the rank's share of its "
                 "machine's cores)");
  app.add_option("--chunk", chunk_text,
                 "numbers per chunk handed to a rank (default: about 32 chunks per rank)");
  app.add_flag("--time", options.time, "print the elapsed seconds on standard error");
  app.add_flag("--stats", options.stats,
               "print per rank the chunks, primes and busy seconds, and the imbalance, on "
               "standard error");
  app.set_version_flag("--version", version_text(), "print the version and exit");

  // Help and version also arrive as exceptions derived from ParseError, so their handlers must
  // come first or they would end as usage errors with status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return {std::nullopt, 0, app.help(), ""};
  } catch (const CLI::CallForVersion&) {
    return {std::nullopt, 0, version_text(), ""};
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());
  }
  std::vector<uint64_t> values;
  for (const std::string& text : numbers) {
    const auto value = parse_count(text);
    if (!value) return usage_error("not a whole number from 0 to 18446744073709551615: " + text);
    values.push_back(*value);
  }
  // A lone number is STOP: "100" gives [0, 100], "10 100" gives [10, 100].
  options.start = values.size() == 2 ? values[0] : 0;
  options.stop = values.back();
  if (!threads_text.empty()) {
    const auto threads = parse_count(threads_text);
    // The range is checked in 64 bits before the cast to int, which would turn 4294967297 into 1.
    if (!threads || *threads < 1 || *threads > kMaxThreads)
      return usage_error("--threads must be 1 to 1024: " + threads_text);
    options.threads = static_cast<int>(*threads);
  }
  if (!chunk_text.empty()) {
    const auto chunk = parse_count(chunk_text);
    // An explicit 0 is refused because Options::chunk uses 0 for the default length.
    if (!chunk || *chunk < 1) return usage_error("--chunk must be at least 1: " + chunk_text);
    options.chunk = *chunk;
  }
  return {options, 0, "", ""};
}

}  // namespace parprimes::segsieve_mpi
