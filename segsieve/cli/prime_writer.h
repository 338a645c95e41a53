/// @file  prime_writer.h
/// @brief Writes primes (or tuplets of them) to standard output as decimal lines through one large
/// buffer, with
///        a table-driven integer-to-text conversion (no formatted call per prime). A failed
///        write (closed pipe with SIGPIPE ignored, full disk) is remembered, and every later
///        call does nothing, so the caller can stop and report it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace parprimes::segsieve_cli {

class PrimeWriter {
 public:
  PrimeWriter();
  /// Appends one line per prime; returns false once a write has failed.
  bool write(std::span<const uint64_t> primes);
  /// Appends one tuplet as a line "(a, b, c)"; returns false once a write has failed.
  bool write_tuplet(std::span<const uint64_t> members);
  /// Writes what is buffered and flushes; returns false when any write failed.
  bool finish();
  /// The failed write's reason (strerror), empty when none failed.
  const std::string& error() const { return error_; }

 private:
  bool flush();

  std::vector<char> buffer_;
  size_t used_ = 0;
  std::string error_;
};

}  // namespace parprimes::segsieve_cli
