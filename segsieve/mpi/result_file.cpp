#include "result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace parprimes::segsieve_mpi {
namespace {

namespace fs = std::filesystem;

constexpr int kMostLinks = 40;  // as the kernel's own limit on links followed in a path

std::string quoted(const std::string& path) {
  return "'" + path + "'";
}

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw ResultFileError("cannot write the result to " + quoted(path) + ": " + why);
}

[[noreturn]] void fail_errno(const std::string& path, int error) {
  fail(path, std::strerror(error));
}

// `path` with every symbolic link in its last component followed; nothing when more than
// kMostLinks follow in a row or one cannot be read, the reason in `why`.
std::optional<fs::path> followed(const std::string& path, std::string& why) {
  fs::path target = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    if (links == kMostLinks) {
      why = std::strerror(ELOOP);
      return std::nullopt;
    }
    std::error_code error;
    const fs::path next = fs::read_symlink(target, error);
    if (error) {
      why = error.message();
      return std::nullopt;
    }
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
}

// `path` with every symbolic link in its last component followed.
fs::path final_target(const std::string& path) {
  std::string why;
  const std::optional<fs::path> target = followed(path, why);
  if (!target) fail(path, why);
  return *target;
}

// Creates a temporary file in `folder` beside `name`; sets `temp` to its path.
int make_temp(const std::string& folder, const std::string& name, std::string& temp) {
  std::string pattern = folder + "/." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd >= 0) temp.assign(buffer.data());
  return fd;
}

// The process's umask, read from /proc/self/status: umask() can only read it by setting it,
// and another thread (MPI's) creating a file meanwhile would get the wrong mode. 022 where
// /proc says nothing.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// What names a file: its device and inode when it exists, else its folder's and its name.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // "" for an existing file
  friend bool operator==(const Identity&, const Identity&) = default;
};

// The identity of `path` with its links followed (stat follows them), or nothing when
// neither the file nor its folder can be found.
std::optional<Identity> identity_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return Identity{info.st_dev, info.st_ino, ""};
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino, path.filename().string()};
}

}  // namespace

ResultFile::ResultFile(const std::string& path) : path_(path) {
  if (path.empty()) fail(path, "the file name is empty");
  const fs::path target = final_target(path);
  target_ = target.string();
  folder_ = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  name_ = target.filename().string();
  if (name_.empty() || name_ == "." || name_ == "..") fail(path, "not a regular file");

  mode_ = static_cast<mode_t>(0666 & ~process_umask());
  struct stat info {};
  if (::stat(target_.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) fail(path, "not a regular file");
    mode_ = static_cast<mode_t>(info.st_mode & 07777);
  } else if (errno != ENOENT) {
    fail_errno(path, errno);
  }

  // The folder must take a new file: make one and remove it again.
  std::string probe;
  const int fd = make_temp(folder_, name_, probe);
  if (fd < 0) fail_errno(path, errno);
  ::close(fd);
  ::unlink(probe.c_str());
}

void ResultFile::write(const std::string& text) const {
  std::string temp;
  const int fd = make_temp(folder_, name_, temp);
  if (fd < 0) fail_errno(path_, errno);
  bool written = ::fchmod(fd, mode_) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && ::rename(temp.c_str(), target_.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(temp.c_str());
    fail_errno(path_, error);
  }
  // The rename itself reaches the disk with the folder's entries; a folder that cannot be
  // flushed (some file systems refuse fsync on a folder) leaves the file written all the same.
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

bool ResultFile::is_the_file(const std::string& path) const {
  if (path == path_ || path == target_) return true;
  std::string ignored;  // a loop of links: compared as it is written
  const fs::path other = followed(path, ignored).value_or(fs::path(path));
  const std::optional<Identity> mine = identity_of(target_);
  return mine && mine == identity_of(other);
}

}  // namespace parprimes::segsieve_mpi
