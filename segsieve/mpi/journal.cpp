#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "chunk_plan.h"

namespace parprimes::segsieve_mpi {
namespace {

constexpr std::string_view kMagic = "segsieve_mpi-journal";
constexpr uint64_t kVersion = 1;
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

std::string header_of(uint64_t start, uint64_t stop, uint64_t chunk, bool sum) {
  return std::string(kMagic) + " " + std::to_string(kVersion) + " " + std::to_string(start) + " " +
         std::to_string(stop) + " " + std::to_string(chunk) + " " + (sum ? "1" : "0") + "\n";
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

Journal::Journal(const std::string& path, const JournalJob& job,
                 void (*warn)(const std::string& message))
    : path_(path) {
  // An existing file is opened as it is; a symbolic link is never followed, so that a link
  // planted at the path cannot make the job append to another file.
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  bool created = false;
  if (fd_ < 0 && errno == ENOENT) {
    fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    created = fd_ >= 0;
  }
  if (fd_ < 0) {
    const int error = errno;
    throw JournalError("cannot open the journal '" + path + "': " +
                           (error == ELOOP    ? std::string("it is a symbolic link")
                            : error == EISDIR ? std::string("not a regular file")
                                              : reason_of(error)),
                       1);
  }
  try {
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
      throw JournalError("cannot read the journal '" + path + "': " + reason_of(errno), 1);
    if (!S_ISREG(info.st_mode))
      throw JournalError("cannot use the journal '" + path + "': not a regular file", 1);
    if (created) {
      chunk_ = job.chunk > 0 ? job.chunk : job.default_chunk;
      write_all(header_of(job.start, job.stop, chunk_, job.sum));
      sync_now();
    } else {
      read(job, warn);
    }
    const std::optional<uint64_t> count = ChunkPlan::chunk_count(job.start, job.stop, chunk_);
    count_ = count.value_or(0);
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    if (created) ::unlink(path.c_str());  // a journal of nothing is not left behind
    throw;
  }
  thread_ = std::thread([this] { syncer(); });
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

void Journal::read(const JournalJob& job, void (*warn)(const std::string& message)) {
  std::string text;
  {
    char buffer[1 << 16];
    off_t at = 0;
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0)
        throw JournalError("cannot read the journal '" + path_ + "': " + reason_of(errno), 1);
      if (got == 0) break;
      text.append(buffer, static_cast<size_t>(got));
      at += got;
    }
  }
  // A torn last line: the writer died in the middle of it.
  const size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  const bool torn = whole < text.size();
  const uint64_t lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (torn)
    warn("the journal '" + path_ + "': line " + std::to_string(lines + 1) +
         " is cut short (no newline at its end); ignored");
  text.resize(whole);

  const auto damaged = [&](uint64_t line, const std::string& why) {
    return JournalError(
        "the journal '" + path_ + "' is damaged at line " + std::to_string(line) + ": " + why, 1);
  };
  uint64_t line_number = 0;
  size_t at = 0;
  bool header = false;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    const auto fields = fields_of(line);
    if (!header) {
      if (!fields || fields->size() != 6 || (*fields)[0] != kMagic)
        throw damaged(line_number, "not a segsieve_mpi journal header");
      const auto version = number_of((*fields)[1]);
      if (version != kVersion)
        throw damaged(line_number, "journal format " + std::string((*fields)[1]) +
                                       ", this program reads format " + std::to_string(kVersion));
      const auto start = number_of((*fields)[2]);
      const auto stop = number_of((*fields)[3]);
      const auto chunk = number_of((*fields)[4]);
      const auto sum = number_of((*fields)[5]);
      if (!start || !stop || !chunk || *chunk == 0 || !sum || *sum > 1 ||
          !ChunkPlan::chunk_count(*start, *stop, *chunk))
        throw damaged(line_number, "a header field is not valid");
      const std::string mine =
          header_of(job.start, job.stop, job.chunk > 0 ? job.chunk : *chunk, job.sum);
      if (line + "\n" != mine) {
        std::string wanted = mine;
        wanted.pop_back();
        throw JournalError("the journal '" + path_ + "' belongs to another job: its header is '" +
                               line + "', this command line's is '" + wanted + "'",
                           2);
      }
      chunk_ = *chunk;
      count_ = ChunkPlan::chunk_count(*start, *stop, *chunk).value_or(0);
      header = true;
      continue;
    }
    if (!fields || fields->size() != 4)
      throw damaged(line_number, "not four fields (INDEX COUNT SUM CHECK)");
    const std::string body = line.substr(0, line.rfind(' '));
    if ((*fields)[3] != check_of(body)) throw damaged(line_number, "its check does not match");
    const auto index = number_of((*fields)[0]);
    const auto count = number_of((*fields)[1]);
    const auto sum = number_of((*fields)[2]);
    if (!index || !count || !sum) throw damaged(line_number, "a field is not a number");
    if (*index >= count_)
      throw damaged(line_number, "chunk " + std::to_string(*index) + " is past the last one (" +
                                     std::to_string(count_) + " chunks)");
    const ChunkResult result{*count, *sum};
    const auto [seen, added] = done_.emplace(*index, result);
    if (!added && seen->second != result)
      throw damaged(line_number,
                    "chunk " + std::to_string(*index) + " appears again with other values");
  }
  if (!header) {
    // Nothing whole in the file (empty, or its header torn): a new journal.
    chunk_ = job.chunk > 0 ? job.chunk : job.default_chunk;
  }
  if (torn || !header) {
    if (::ftruncate(fd_, static_cast<off_t>(whole)) != 0)
      throw JournalError(
          "cannot cut the torn line from the journal '" + path_ + "': " + reason_of(errno), 1);
    if (!header) write_all(header_of(job.start, job.stop, chunk_, job.sum));
    sync_now();
  }
}

void Journal::write_all(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd_, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0)
      throw JournalError("cannot write the journal '" + path_ + "': " + reason_of(errno), 1);
    done += static_cast<size_t>(put);
  }
}

void Journal::sync_now() {
  if (::fdatasync(fd_) != 0)
    throw JournalError("cannot flush the journal '" + path_ + "' to the disk: " + reason_of(errno),
                       1);
}

void Journal::record(uint64_t index, const ChunkResult& result) {
  const std::string body =
      std::to_string(index) + " " + std::to_string(result.count) + " " + std::to_string(result.sum);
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
