// segsieve: counts, sums or prints the primes of [START, STOP] with the segsieve engine.
// Parse (options.cpp), run (here), print (prime_writer.cpp) are kept apart.
#include <omp.h>
#include <parprimes_version.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "options.h"
#include "prime_writer.h"
#include "segsieve.h"

namespace {

using parprimes::segsieve_cli::Options;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void error(const std::string& message) {
  std::fprintf(stderr, "segsieve: %s\n", message.c_str());
}

int run(const Options& options) {
  namespace engine = parprimes::segsieve;
  if (options.print) {
    parprimes::segsieve_cli::PrimeWriter writer;
    engine::walk(options.start, options.stop, options.threads,
                 [&](std::span<const uint64_t> primes) { return writer.write(primes); });
    if (!writer.finish()) {
      error("cannot write the primes: " + writer.error());
      return kExitFailure;
    }
    return 0;
  }
  if (options.sum) {
    const engine::CountSum cs = engine::count_sum(options.start, options.stop, options.threads);
    std::printf("%" PRIu64 " %" PRIu64 "\n", cs.count, cs.sum);
  } else {
    std::printf("%" PRIu64 "\n", engine::count(options.start, options.stop, options.threads));
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    error("cannot write the count");
    return kExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The same bytes as everywhere: a line ends with a line feed alone.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const int cores = std::max(1, omp_get_num_procs());
  Options options;
  try {
    options = parprimes::segsieve_cli::parse_options({argv + 1, argv + argc}, cores);
  } catch (const parprimes::segsieve_cli::UsageError& e) {
    error(e.what());
    std::fputs("Try 'segsieve --help'.\n", stderr);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(parprimes::segsieve_cli::help_text(cores).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    const std::string commit = PARPRIMES_COMMIT;
    std::printf("segsieve %s%s\n", PARPRIMES_VERSION,
                commit.empty() ? "" : (" (" + commit + ")").c_str());
    return 0;
  }
  const auto began = std::chrono::steady_clock::now();
  int status = 0;
  try {
    status = run(options);
  } catch (const std::bad_alloc&) {
    error("out of memory");
    return kExitFailure;
  }
  if (options.time) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    std::fprintf(stderr, "%.3f s\n", elapsed.count());
  }
  return status;
}
