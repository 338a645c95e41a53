#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "measure/interrupt.h"
#include "model/printable.h"

namespace parprimes::report {
namespace {

// Links followed in a chain before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

std::string cannot_write(const std::string& path, const std::string& why) {
  return "cannot write " + printable(path) + ": " + why;
}

// What a file that is no regular file is, for a message.
const char* kind(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "a device, not a file";
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes `data` to `file`, created or emptied; an error names `shown` and says why.
std::string write_whole(const std::string& shown, const std::string& file,
                        const std::string& data) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return cannot_write(shown, std::strerror(errno));
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      close(fd);
      return cannot_write(shown, std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && errno != EINTR) return cannot_write(shown, std::strerror(errno));
  return "";
}

}  // namespace

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

OutputTarget output_target(const std::string& path) {
  // The name at the end of the chain of links, followed by hand (relative links are read
  // from the directory of the link that holds them), so that a missing target has a name.
  OutputTarget target{path, ""};
  bool linked = false;
  for (int hops = 0;; ++hops) {
    struct stat own {};
    if (lstat(target.path.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) break;
    if (hops == kMaxLinks) return {path, cannot_write(path, std::strerror(ELOOP))};
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(target.path, error);
    if (error) return {path, cannot_write(path, error.message())};
    target.path =
        next.is_absolute() ? next.string() : directory_of(target.path) + "/" + next.string();
    linked = true;
  }

  // What the kernel finds at `path`, which decides: nothing (a new file, or the target of a
  // dangling link, created), a regular file (replaced), anything else (refused).
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return {path, cannot_write(path, std::strerror(errno))};
    return target;
  }
  if (!S_ISREG(info.st_mode))
    return {path, cannot_write(path, std::string(linked ? "it links to " : "it is ") + kind(info))};
  // A /proc link to a deleted file or one of another mount reads as a name that is not it.
  struct stat end {};
  if (lstat(target.path.c_str(), &end) != 0 || !same_file(end, info))
    return {path, cannot_write(path, "its link does not name the file it leads to")};
  return target;
}

std::string write_file(const std::string& path, const std::function<void(std::ostream&)>& writer) {
  const OutputTarget target = output_target(path);
  if (!target.error.empty()) return target.error;
  std::ostringstream text;
  writer(text);
  // Written beside the target and renamed over it, so that it is whole or untouched (and a
  // link to it stays a link); without room to track the temporary file, in place.
  const std::string temporary = target.path + ".partial-" + std::to_string(getpid());
  if (!track_temporary_file(temporary)) return write_whole(path, target.path, text.str());
  std::string failure = write_whole(path, temporary, text.str());
  if (failure.empty() && std::rename(temporary.c_str(), target.path.c_str()) != 0)
    failure = cannot_write(path, std::strerror(errno));
  if (!failure.empty()) std::remove(temporary.c_str());
  untrack_temporary_file(temporary);
  return failure;
}

}  // namespace parprimes::report
