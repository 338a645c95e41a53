/// @file  mpi_options.h
/// @brief segsieve_mpi's command line: `segsieve_mpi [START] STOP [options]`. Parsing writes
///        nothing: it returns the options, or what to print and the exit status (help and
///        version on standard output with 0, a usage error on standard error with 2), so that
///        every rank parses the same command line and rank 0 alone prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace parprimes::segsieve_mpi {

struct Options {
  uint64_t start = 0;
  uint64_t stop = 0;
  int threads = 0;     ///< threads per rank; 0: the rank's share of its machine's cores
  uint64_t chunk = 0;  ///< numbers per chunk; 0: default_chunk_length()
  bool sum = false;
  bool time = false;
  bool stats = false;
};

struct ParseOutcome {
  std::optional<Options> options;  ///< set when the program is to run
  int status = 0;                  ///< exit status when it is not
  std::string out;                 ///< for standard output (help, version)
  std::string err;                 ///< for standard error (a usage error and its hint)
};

ParseOutcome parse_options(int argc, const char* const* argv);

}  // namespace parprimes::segsieve_mpi
