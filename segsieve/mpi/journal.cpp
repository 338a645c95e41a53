#include "journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "chunk_plan.h"
#include <parprimes/files.h>

namespace parprimes::segsieve_mpi {
namespace {

constexpr std::string_view kMagic = "segsieve_mpi-journal";
// The formats: a count of the primes (and their sum), and a count of k-tuplets.
constexpr uint64_t kCountFormat = 1;
constexpr uint64_t kTupletFormat = 2;
constexpr auto kSyncEvery = std::chrono::seconds(1);

std::string reason_of(int error) {
  return std::strerror(error);
}

// The fields of a line separated by single spaces; nothing when a field is empty.
std::optional<std::vector<std::string_view>> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    if (field.empty()) return std::nullopt;
    fields.push_back(field);
    if (space == std::string_view::npos) return fields;
    line.remove_prefix(space + 1);
  }
}

// A decimal number without sign or leading zeros (but "0"), or nothing.
std::optional<uint64_t> number_of(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string check_of(const std::string& text) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(fnv1a32(text)));
  return hex;
}

// The k of `kinds` as digits, ascending: "23".
std::string kinds_text(unsigned kinds) {
  std::string text;
  for (int k = 1; k <= 6; ++k)
    if ((kinds >> (k - 1) & 1) != 0) text += static_cast<char>('0' + k);
  return text;
}

// The kinds that a header's KINDS field names (digits 1 to 6 ascending, some k of 2 or more),
// or nothing.
std::optional<unsigned> kinds_of(std::string_view text) {
  unsigned kinds = 0;
  char before = '0';
  for (const char c : text) {
    if (c <= before || c > '6') return std::nullopt;
    kinds |= 1u << (c - '1');
    before = c;
  }
  if ((kinds & ~1u) == 0) return std::nullopt;
  return kinds;
}

std::string header_of(uint64_t start, uint64_t stop, uint64_t chunk, bool sum, unsigned kinds) {
  return std::string(kMagic) + " " + std::to_string(kinds != 0 ? kTupletFormat : kCountFormat) +
         " " + std::to_string(start) + " " + std::to_string(stop) + " " + std::to_string(chunk) +
         " " +
         (kinds != 0 ? kinds_text(kinds)
          : sum      ? "1"
                     : "0") +
         "\n";
}

// A job as its command line shows it: "[0, 1000000] --sum", "[0, 1000000] -c2 -c3".
std::string job_text(uint64_t start, uint64_t stop, bool sum, unsigned kinds) {
  std::string text = "[" + std::to_string(start) + ", " + std::to_string(stop) + "]";
  if (sum) text += " --sum";
  for (const char k : kinds_text(kinds)) text += std::string(" -c") + k;
  return text;
}

}  // namespace

uint32_t fnv1a32(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

uint64_t shortest_journal_chunk(uint64_t start, uint64_t stop) noexcept {
  // (stop - start) / L + 1 <= M  <=>  (stop - start) / L < M  <=>  L > (stop - start) / M.
  if (start > stop) return 1;
  return (stop - start) / kJournalMostChunks + 1;
}

Journal::Journal(const std::string& path, const JournalJob& job,
                 void (*warn)(const std::string& message))
    : path_(path), sum_(job.sum), kinds_(job.kinds) {
  open(job);
  try {
    read(job, warn);
  } catch (...) {
    ::close(fd_);  // the lock goes with it
    fd_ = -1;
    throw;
  }
  thread_ = std::thread([this] { syncer(); });
}

// Opens the journal, or creates it with its header, and takes its lock.
void Journal::open(const JournalJob& job) {
  const auto cannot_open = [this](int error) {
    return JournalError("cannot open the journal '" + path_ + "': " +
                            (error == ELOOP    ? std::string("it is a symbolic link")
                             : error == EISDIR ? std::string("not a regular file")
                                               : reason_of(error)),
                        1);
  };
  // Each round opens what the path names; another round follows only when the file went away
  // or was replaced between opening and locking it, or another job created it first.
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    // An existing file is opened as it is; a symbolic link is never followed, so that a link
    // planted at the path cannot make the job append to another file.
    fd_ = ::open(path_.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
      const uint64_t chunk = job.chunk > 0 ? job.chunk : job.default_chunk;
      check_size(job, chunk, false);
      fd_ = create(header(job.start, job.stop, chunk));
      if (fd_ >= 0) return;  // locked before it appeared at the path
      continue;              // another job's came first: open that one
    }
    if (fd_ < 0) throw cannot_open(errno);
    struct stat info {};
    const int error = ::fstat(fd_, &info) != 0               ? errno
                      : !S_ISREG(info.st_mode)               ? EISDIR
                      : ::flock(fd_, LOCK_EX | LOCK_NB) != 0 ? errno
                                                             : 0;
    if (error != 0) {
      ::close(fd_);
      fd_ = -1;
      if (error == EWOULDBLOCK)
        throw JournalError("the journal '" + path_ + "' is in use by another job", 1);
      if (error == EISDIR)
        throw JournalError("cannot use the journal '" + path_ + "': not a regular file", 1);
      throw JournalError("cannot use the journal '" + path_ + "': " + reason_of(error), 1);
    }
    // The lock holds the file opened; the path must still name it.
    struct stat named {};
    if (::lstat(path_.c_str(), &named) == 0 && named.st_dev == info.st_dev &&
        named.st_ino == info.st_ino)
      return;
    ::close(fd_);
    fd_ = -1;
  }
  throw JournalError("cannot open the journal '" + path_ + "': it keeps being replaced", 1);
}

// A new journal holding `header`, locked: written to a temporary file beside the path, then
// linked to the path, so that the path never names a file without its whole header. Returns
// the descriptor, or -1 when the path exists by then (another job's journal, or anything).
int Journal::create(const std::string& header) {
  const size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  static std::atomic<uint64_t> serial{0};
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0; ++tries) {
    temp = (slash == std::string::npos ? "" : folder) + "." + name + ".new-" +
           std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    fd = ::open(temp.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && (errno != EEXIST || tries == 100))
      throw JournalError("cannot create the journal '" + path_ + "': " + reason_of(errno), 1);
  }
  const auto fail = [&](const std::string& what, int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return JournalError("cannot " + what + " the journal '" + path_ + "': " + reason_of(error), 1);
  };
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) throw fail("lock", errno);
  if (const int error = parprimes::files::write_all(fd, header); error != 0)
    throw fail("write", error);
  if (::fdatasync(fd) != 0) throw fail("flush", errno);
  if (::link(temp.c_str(), path_.c_str()) != 0) {
    if (errno != EEXIST) throw fail("create", errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return -1;
  }
  ::unlink(temp.c_str());
  parprimes::files::sync_folder(folder);  // the new name reaches the disk
  return fd;
}

Journal::~Journal() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

// A job of more chunks than a journal takes is refused; `in_header`: the chunk length is the
// existing journal's, so another journal is needed too.
void Journal::check_size(const JournalJob& job, uint64_t chunk, bool in_header) const {
  const std::optional<uint64_t> count = NumberChunks::chunk_count(job.start, job.stop, chunk);
  if (count && *count <= kJournalMostChunks) return;
  throw JournalError(
      "the journal '" + path_ + "' cannot hold [" + std::to_string(job.start) + ", " +
          std::to_string(job.stop) + "] in chunks of " + std::to_string(chunk) + " numbers (" +
          (count ? std::to_string(*count) : std::string("2^64")) + " chunks, at most " +
          std::to_string(kJournalMostChunks) + "): give --chunk " +
          std::to_string(shortest_journal_chunk(job.start, job.stop)) + " or more" +
          (in_header ? ", and another journal" : ""),
      2);
}

// Up to `most` bytes of the file from `at` on, fewer at its end.
std::string Journal::read_from(off_t at, size_t most) {
  std::string text;
  char buffer[1 << 16];
  while (text.size() < most) {
    const ssize_t got = ::pread(fd_, buffer, std::min(sizeof buffer, most - text.size()), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw JournalError("cannot read the journal '" + path_ + "': " + reason_of(errno), 1);
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  return text;
}

namespace {

// The longest header: the magic, the format and four numbers of at most 20 digits.
constexpr size_t kLongestHeader = kMagic.size() + 2 + 4 * 21;

// Whether `text` could be the start of a header of `format`: the start of
// "segsieve_mpi-journal F ", or that and numbers separated by single spaces, four at most.
bool starts_a_header(std::string_view text, uint64_t format) {
  const std::string lead = std::string(kMagic) + " " + std::to_string(format) + " ";
  if (text.size() <= lead.size()) return lead.starts_with(text);
  if (!text.starts_with(lead)) return false;
  text.remove_prefix(lead.size());
  int fields = 1;
  char before = ' ';
  for (const char c : text) {
    if (c == ' ') {
      if (before == ' ' || ++fields > 4) return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
    before = c;
  }
  return true;
}

bool starts_a_header(std::string_view text) {
  return starts_a_header(text, kCountFormat) || starts_a_header(text, kTupletFormat);
}

}  // namespace

// The header `line` (without its newline), checked against the job; sets chunk_ and count_.
void Journal::check_header(const std::string& line, const JournalJob& job) {
  const auto damaged = [&](const std::string& why) {
    return JournalError("the journal '" + path_ + "' is damaged at line 1: " + why, 1);
  };
  const auto fields = fields_of(line);
  if (!fields || fields->size() != 6 || (*fields)[0] != kMagic)
    throw damaged("not a segsieve_mpi journal header");
  const auto format = number_of((*fields)[1]);
  if (format != kCountFormat && format != kTupletFormat)
    throw damaged("journal format " + std::string((*fields)[1]) + ", this program reads formats " +
                  std::to_string(kCountFormat) + " and " + std::to_string(kTupletFormat));
  const auto start = number_of((*fields)[2]);
  const auto stop = number_of((*fields)[3]);
  const auto chunk = number_of((*fields)[4]);
  // Format 1: SUM, 0 or 1; format 2: KINDS.
  const auto sum = format == kCountFormat ? number_of((*fields)[5]) : std::optional<uint64_t>(0);
  const auto kinds = format == kTupletFormat ? kinds_of((*fields)[5]) : std::optional<unsigned>(0);
  if (!start || !stop || !chunk || *chunk == 0 || !sum || *sum > 1 || !kinds ||
      !NumberChunks::chunk_count(*start, *stop, *chunk))
    throw damaged("a header field is not valid");
  if (*start != job.start || *stop != job.stop || (*sum == 1) != job.sum || *kinds != job.kinds ||
      (job.chunk > 0 && *chunk != job.chunk)) {
    // Said as the two jobs' command lines would give them; a job without --chunk takes the
    // journal's, so its chunk length is not compared.
    throw JournalError("the journal '" + path_ +
                           "' is for another job: " + job_text(*start, *stop, *sum == 1, *kinds) +
                           " in chunks of " + std::to_string(*chunk) + ", not " +
                           job_text(job.start, job.stop, job.sum, job.kinds) +
                           (job.chunk > 0 ? " in chunks of " + std::to_string(job.chunk) : ""),
                       2);
  }
  check_size(job, *chunk, true);
  chunk_ = *chunk;
  count_ = NumberChunks::chunk_count(*start, *stop, *chunk).value_or(0);
}

// A journal with no whole line: empty, or its header torn in writing. Its header is written
// again for this job.
void Journal::start_afresh(const std::string& head, const JournalJob& job,
                           void (*warn)(const std::string& message)) {
  const uint64_t chunk = job.chunk > 0 ? job.chunk : job.default_chunk;
  check_size(job, chunk, false);
  if (!head.empty())
    warn("the journal '" + path_ + "': line 1 is cut short (no newline at its end); ignored");
  if (::ftruncate(fd_, 0) != 0)
    throw JournalError(
        "cannot cut the torn line from the journal '" + path_ + "': " + reason_of(errno), 1);
  chunk_ = chunk;
  count_ = NumberChunks::chunk_count(job.start, job.stop, chunk_).value_or(0);
  write_all(header(job.start, job.stop, chunk_));
  sync_now();
}

// One record line (without its newline), line `line_number` of the file, into done_.
void Journal::read_record(const std::string& line, uint64_t line_number) {
  const auto damaged = [&](const std::string& why) {
    return JournalError("the journal '" + path_ + "' is damaged at line " +
                            std::to_string(line_number) + ": " + why,
                        1);
  };
  // INDEX, the counts (COUNT SUM, or one per kind), CHECK.
  const std::string kinds = kinds_text(kinds_);
  const size_t expected = kinds_ == 0 ? 4 : 2 + kinds.size();
  const auto fields = fields_of(line);
  if (!fields || fields->size() != expected)
    throw damaged(kinds_ == 0 ? "not four fields (INDEX COUNT SUM CHECK)"
                              : "not " + std::to_string(expected) +
                                    " fields (INDEX, a count per kind, CHECK)");
  const std::string body = line.substr(0, line.rfind(' '));
  if (fields->back() != check_of(body)) throw damaged("its check does not match");
  std::vector<std::optional<uint64_t>> numbers;
  for (size_t i = 0; i + 1 < fields->size(); ++i) numbers.push_back(number_of((*fields)[i]));
  if (std::any_of(numbers.begin(), numbers.end(), [](const auto& n) { return !n; }))
    throw damaged("a field is not a number");
  const uint64_t index = *numbers[0];
  if (index >= count_)
    throw damaged("chunk " + std::to_string(index) + " is past the last one (" +
                  std::to_string(count_) + " chunks)");
  ChunkResult result;
  if (kinds_ == 0) {
    result.count = *numbers[1];
    result.sum = *numbers[2];
  } else {
    for (size_t i = 0; i < kinds.size(); ++i) result.of_kind(kinds[i] - '0') = *numbers[1 + i];
  }
  const auto [seen, added] = done_.emplace(index, result);
  if (!added && seen->second != result)
    throw damaged("chunk " + std::to_string(index) + " appears again with other values");
}

void Journal::read(const JournalJob& job, void (*warn)(const std::string& message)) {
  // The header first, from the file's first bytes: a file that is not a journal, or a journal
  // of too many chunks, is refused before the rest of it is read.
  const std::string head = read_from(0, kLongestHeader + 1);
  const size_t newline = head.find('\n');
  if (newline == std::string::npos) {
    // Nothing whole in the file: empty, or a header torn in writing (the whole file, since
    // a header is never longer), else not a journal.
    if (head.size() > kLongestHeader || !starts_a_header(head))
      throw JournalError(
          "the journal '" + path_ + "' is damaged at line 1: not a segsieve_mpi journal header", 1);
    start_afresh(head, job, warn);
    return;
  }
  check_header(head.substr(0, newline), job);

  const off_t records_at = static_cast<off_t>(newline + 1);
  std::string text = read_from(records_at, std::numeric_limits<size_t>::max());
  // A torn last line: the writer died in the middle of it.
  const size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  const bool torn = whole < text.size();
  const uint64_t lines = 1 + static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (torn)
    warn("the journal '" + path_ + "': line " + std::to_string(lines + 1) +
         " is cut short (no newline at its end); ignored");
  text.resize(whole);
  uint64_t line_number = 1;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    read_record(text.substr(at, end - at), ++line_number);
    at = end + 1;
  }
  if (torn) {
    if (::ftruncate(fd_, records_at + static_cast<off_t>(whole)) != 0)
      throw JournalError(
          "cannot cut the torn line from the journal '" + path_ + "': " + reason_of(errno), 1);
    sync_now();
  }
}

void Journal::write_all(const std::string& text) {
  if (const int error = parprimes::files::write_all(fd_, text); error != 0)
    throw JournalError("cannot write the journal '" + path_ + "': " + reason_of(error), 1);
}

void Journal::sync_now() {
  if (::fdatasync(fd_) != 0)
    throw JournalError("cannot flush the journal '" + path_ + "' to the disk: " + reason_of(errno),
                       1);
}

std::string Journal::header(uint64_t start, uint64_t stop, uint64_t chunk) const {
  return header_of(start, stop, chunk, sum_, kinds_);
}

void Journal::record(uint64_t index, const ChunkResult& result) {
  // Appended field by field: GCC 12 warns (-Wrestrict) on " " + std::string here.
  std::string body = std::to_string(index);
  const auto field = [&body](uint64_t value) { body.append(1, ' ').append(std::to_string(value)); };
  if (kinds_ == 0) {
    field(result.count);
    field(result.sum);
  } else {
    for (const char k : kinds_text(kinds_)) field(result.of_kind(k - '0'));
  }
  const std::string line = body + " " + check_of(body) + "\n";
  {
    const std::lock_guard lock(mutex_);
    if (sync_error_ != 0)
      throw JournalError(
          "cannot flush the journal '" + path_ + "' to the disk: " + reason_of(sync_error_), 1);
  }
  write_all(line);  // one write: a line is whole in the file or torn at its end
  {
    const std::lock_guard lock(mutex_);
    dirty_ = true;
  }
  wake_.notify_all();
}

void Journal::syncer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return dirty_ || closing_; });
    if (closing_) return;
    dirty_ = false;
    lock.unlock();
    const int failed = ::fdatasync(fd_) != 0 ? errno : 0;
    const auto synced = std::chrono::steady_clock::now();
    lock.lock();
    if (failed != 0 && sync_error_ == 0) sync_error_ = failed;
    // At most one fdatasync a second: lines written meanwhile wait for the next.
    wake_.wait_until(lock, synced + kSyncEvery, [this] { return closing_; });
  }
}

void Journal::close() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (sync_error_ != 0)
    throw JournalError(
        "cannot flush the journal '" + path_ + "' to the disk: " + reason_of(sync_error_), 1);
  sync_now();
}

}  // namespace parprimes::segsieve_mpi
