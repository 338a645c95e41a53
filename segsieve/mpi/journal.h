/// @file  journal.h
/// @brief The file that segsieve_mpi's --journal names: the chunks a job has finished, so that
///        a job started again with the same file counts only the chunks missing from it. Rank 0
///        alone reads and writes it. No MPI here.
///
/// Format, one record per line, fields separated by one space, numbers in decimal. A count of
/// the primes (format 1):
///   segsieve_mpi-journal 1 START STOP CHUNK SUM       the header (SUM: 1 with --sum, else 0)
///   INDEX COUNT SUM CHECK                             one per finished chunk
/// SUM is the chunk's prime sum modulo 2^64 with --sum, else 0. A count of k-tuplets (-c with
/// a k of 2 to 6; format 2):
///   segsieve_mpi-journal 2 START STOP CHUNK KINDS     KINDS: the k counted, ascending ("23")
///   INDEX COUNT... CHECK                              a count per k, in the order of KINDS
/// CHECK is the FNV-1a 32-bit hash of the line's text before " CHECK", 8 lowercase hex digits.
///
///   - Opening: a symbolic link is refused (O_NOFOLLOW), as is anything but a regular file. A
///     missing file is created whole: its header is written to a temporary file beside it
///     (".NAME.new-PID-N", mode 0644 less the umask), which is then linked to the path
///     (link(2)); when another job's link came first, that job's file is opened instead, so
///     jobs started together on a new journal find one file with one header. The file is
///     written with O_APPEND only.
///   - The job holds an exclusive lock on the file (flock) from opening to the destructor: a
///     journal that another job holds is refused at once with status 1 ("in use by another
///     job"), read and written by no one but its holder.
///   - A job of more than kJournalMostChunks chunks is refused with status 2, before anything
///     is created or read past the header (the job's --chunk, or the header's when the command
///     line gives none).
///   - A header that does not match the job (START, STOP, SUM, the kinds; CHUNK when the command
///     line gives --chunk) is a JournalError with status 2 that says which job the journal is
///     for and which this one is; the file is left as it was. Without
///     --chunk the job takes the journal's chunk length, so a job may resume on other ranks.
///   - An empty file is taken as a new journal, and so is a file of one line without its
///     newline that could be the start of a header ("segsieve_mpi-journal 1 " and numbers: a
///     header torn in writing by an older program; dropped with a warning). Any other first
///     line is not a journal: a JournalError with status 1, the file left as it was.
///   - A last line without its newline (the writer died while writing it) is dropped with a
///     warning, and cut away from the file before anything is appended. Any other damaged line
///     (a wrong check, a field that is not a number, an index past the plan, an index already
///     seen with other values) is a JournalError with status 1 naming its line number.
///   - record() writes a line at once (one write(2)); a thread of the journal's own flushes the
///     file to the disk (fdatasync) at most once a second while lines are waiting, and close()
///     flushes what is left.
/// Errors throw JournalError, whose what() names the file and the reason.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "chunk_result.h"

namespace parprimes::segsieve_mpi {

struct JournalError : std::runtime_error {
  JournalError(const std::string& message, int exit_status)
      : std::runtime_error(message), status(exit_status) {}
  int status;  ///< 2: another job's journal, or too many chunks; 1: any other failure
};

/// What the job is: the journal's header must agree.
struct JournalJob {
  uint64_t start = 0;
  uint64_t stop = 0;
  uint64_t chunk = 0;          ///< --chunk, or 0 when the command line gives none
  uint64_t default_chunk = 1;  ///< the chunk length for a new journal when chunk is 0
  bool sum = false;
  unsigned kinds = 0;  ///< -c: the k counted, bit k - 1 for k = 1 to 6, some k >= 2; 0: the primes
};

/// The most chunks a journal may hold. A line is at most 50 bytes at this count (index, 6
/// digits; count, at most 12 for a chunk of 2^64 / 10^6 numbers; sum, 20; check, 8; the
/// spaces and the newline; with -c, six counts of 12 digits at most, 95 bytes), so a journal
/// stays below about 50 MB (95 MB counting all six kinds of tuplets), and rank 0 reads it whole
/// when a job starts again (the text, then a map entry per chunk: about 150 MB at most). It is
/// 30000 times the default of about 32 chunks per rank: a chunk length that passes it is a
/// typing error or costs more in messages and journal lines than in sieving (--chunk 1 over
/// [0, 10^9] wrote 22 GB). The help (segsieve/cli/options.cpp) states this number.
inline constexpr uint64_t kJournalMostChunks = 1'000'000;

/// The shortest chunk length that cuts [start, stop] into at most kJournalMostChunks chunks.
uint64_t shortest_journal_chunk(uint64_t start, uint64_t stop) noexcept;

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
  void open(const JournalJob& job);
  int create(const std::string& header);
  void read(const JournalJob& job, void (*warn)(const std::string& message));
  std::string read_from(off_t at, size_t most);
  void check_header(const std::string& line, const JournalJob& job);
  void start_afresh(const std::string& head, const JournalJob& job,
                    void (*warn)(const std::string& message));
  void read_record(const std::string& line, uint64_t line_number);
  std::string header(uint64_t start, uint64_t stop, uint64_t chunk) const;
  void check_size(const JournalJob& job, uint64_t chunk, bool in_header) const;
  void write_all(const std::string& text);
  void sync_now();
  void syncer();

  std::string path_;
  int fd_ = -1;
  uint64_t chunk_ = 1;
  uint64_t count_ = 0;  // the plan's chunk count
  bool sum_ = false;    // the job's --sum and kinds: what a line holds
  unsigned kinds_ = 0;
  std::map<uint64_t, ChunkResult> done_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool dirty_ = false;    // lines written since the last fdatasync
  bool closing_ = false;  // the syncer ends
  int sync_error_ = 0;    // errno of a failed fdatasync, reported by the next call
  std::thread thread_;
};

}  // namespace parprimes::segsieve_mpi
