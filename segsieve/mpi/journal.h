/// @file  journal.h
/// @brief The file that segsieve_mpi's --journal names: the chunks a job has finished, so that
///        a job started again with the same file counts only the chunks missing from it. Rank 0
///        alone reads and writes it. No MPI here.
///
/// Format, one record per line, fields separated by one space, numbers in decimal:
///   segsieve_mpi-journal 1 START STOP CHUNK SUM       the header (SUM: 1 with --sum, else 0)
///   INDEX COUNT SUM CHECK                             one per finished chunk
/// CHECK is the FNV-1a 32-bit hash of the line's text before " CHECK", 8 lowercase hex digits.
/// SUM is the chunk's prime sum modulo 2^64 with --sum, else 0.
///
///   - Opening: a symbolic link is refused (O_NOFOLLOW), as is anything but a regular file; a
///     missing file is created (O_CREAT | O_EXCL, mode 0644 less the umask) with its header.
///     The file is written with O_APPEND only.
///   - A header that does not match the job (START, STOP, SUM; CHUNK when the command line
///     gives --chunk) is a JournalError with status 2; the file is left as it was. Without
///     --chunk the job takes the journal's chunk length, so a job may resume on other ranks.
///   - A last line without its newline (the writer died while writing it) is dropped with a
///     warning, and cut away from the file before anything is appended. Any other damaged line
///     (a wrong check, a field that is not a number, an index past the plan, an index already
///     seen with other values) is a JournalError with status 1 naming its line number.
///   - record() writes a line at once (one write(2)); a thread of the journal's own flushes the
///     file to the disk (fdatasync) at most once a second while lines are waiting, and close()
///     flushes what is left.
/// Errors throw JournalError, whose what() names the file and the reason.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace parprimes::segsieve_mpi {

struct JournalError : std::runtime_error {
  JournalError(const std::string& message, int exit_status)
      : std::runtime_error(message), status(exit_status) {}
  int status;  ///< 2: the journal belongs to another job; 1: any other failure
};

/// What the job is: the journal's header must agree.
struct JournalJob {
  uint64_t start = 0;
  uint64_t stop = 0;
  uint64_t chunk = 0;          ///< --chunk, or 0 when the command line gives none
  uint64_t default_chunk = 1;  ///< the chunk length for a new journal when chunk is 0
  bool sum = false;
};

/// A chunk's result.
struct ChunkResult {
  uint64_t count = 0;
  uint64_t sum = 0;
  friend bool operator==(const ChunkResult&, const ChunkResult&) = default;
};

/// FNV-1a, 32 bits, of text.
uint32_t fnv1a32(const std::string& text);

class Journal {
 public:
  /// Opens (or creates) the journal at `path` for `job` and reads it. Warnings (a torn last
  /// line) go to `warn`, one line each without the program name. Throws JournalError.
  Journal(const std::string& path, const JournalJob& job, void (*warn)(const std::string& message));
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  /// The chunk length: the header's, or the job's for a new journal.
  uint64_t chunk_length() const noexcept { return chunk_; }
  /// The chunks already finished, by index.
  const std::map<uint64_t, ChunkResult>& done() const noexcept { return done_; }

  /// Appends chunk `index`'s line. Throws JournalError when the write fails.
  void record(uint64_t index, const ChunkResult& result);
  /// Flushes the lines written to the disk and stops the flushing thread. Throws JournalError.
  void close();

 private:
  void read(const JournalJob& job, void (*warn)(const std::string& message));
  void write_all(const std::string& text);
  void sync_now();
  void syncer();

  std::string path_;
  int fd_ = -1;
  uint64_t chunk_ = 1;
  uint64_t count_ = 0;  // the plan's chunk count
  std::map<uint64_t, ChunkResult> done_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool dirty_ = false;    // lines written since the last fdatasync
  bool closing_ = false;  // the syncer ends
  int sync_error_ = 0;    // errno of a failed fdatasync, reported by the next call
  std::thread thread_;
};

}  // namespace parprimes::segsieve_mpi
