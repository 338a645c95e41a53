#include <parprimes/files.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace parprimes::files {
namespace {

namespace fs = std::filesystem;

constexpr int kMostLinks = 40;  // the kernel's own limit on links followed in a path

// The names of temporary files being written, where a signal handler can read them without
// allocating. A write that finds every slot taken goes on unregistered.
constexpr int kMostTemporaries = 8;
constexpr size_t kLongestName = 4096;
char temporary_names[kMostTemporaries][kLongestName];
std::atomic<bool> temporary_in_use[kMostTemporaries];

void remember_temporary(const std::string& name) noexcept {
  if (name.size() >= kLongestName) return;
  for (int i = 0; i < kMostTemporaries; ++i) {
    bool free = false;
    if (temporary_in_use[i].load() || !temporary_in_use[i].compare_exchange_strong(free, true))
      continue;
    // Marked in use before the name is whole: a handler reading it meanwhile unlinks a name
    // that is not there, which does no harm, or a prefix of this one, which cannot exist.
    std::memcpy(temporary_names[i], name.c_str(), name.size() + 1);
    return;
  }
}

// What a file that is no regular file is, for a message.
const char* kind(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "a device, not a file";
}

// `path` with every symbolic link in its last component followed.
fs::path followed(const std::string& path) {
  fs::path target = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    if (links == kMostLinks) throw FileError(std::strerror(ELOOP));
    std::error_code error;
    const fs::path next = fs::read_symlink(target, error);
    if (error) throw FileError(error.message());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
}

// The process's umask, read from /proc/self/status: umask() can only read it by setting it,
// and another thread creating a file meanwhile would get the wrong mode. 022 where /proc says
// nothing.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// What names a file: its device and inode when it exists, else its folder's and its name.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // "" for an existing file
  friend bool operator==(const Identity&, const Identity&) = default;
};

std::optional<Identity> identity_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return Identity{info.st_dev, info.st_ino, ""};
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino, path.filename().string()};
}

}  // namespace

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int create_temporary_beside(const std::string& path, std::string& temporary, int flags) {
  const size_t slash = path.find_last_of('/');
  const std::string pattern = slash == std::string::npos
                                  ? "." + path + ".XXXXXX"
                                  : path.substr(0, slash + 1) + "." + path.substr(slash + 1) +
                                        ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), flags | O_CLOEXEC);
  if (fd < 0) return -1;
  temporary.assign(buffer.data());
  remember_temporary(temporary);
  return fd;
}

void forget_temporary(const std::string& temporary) noexcept {
  for (int i = 0; i < kMostTemporaries; ++i)
    if (temporary_in_use[i].load() && temporary == temporary_names[i])
      temporary_in_use[i].store(false);
}

void remove_temporary_files() noexcept {
  for (int i = 0; i < kMostTemporaries; ++i)
    if (temporary_in_use[i].load()) ::unlink(temporary_names[i]);
}

int write_all(int fd, std::string_view text) noexcept {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    if (wrote == 0) return ENOSPC;
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

void sync_folder(const std::string& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

ReplacedFile::ReplacedFile(std::string path) : path_(std::move(path)) {
  if (path_.empty()) throw FileError("the file name is empty");
  const fs::path target = followed(path_);
  target_ = target.string();
  folder_ = folder_of(target_);
  name_ = target.filename().string();
  if (name_.empty() || name_ == "." || name_ == "..") throw FileError("it is a directory");

  // What the kernel finds at the path decides: nothing (a new file, or the target of a
  // dangling link, created), a regular file (replaced), anything else (refused).
  mode_ = static_cast<mode_t>(0666 & ~process_umask());
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode))
      throw FileError(std::string(target_ != path_ ? "it links to " : "it is ") + kind(info));
    // A /proc link to a deleted file, or to one of another mount, reads as a name that is not
    // the file it leads to.
    struct stat end {};
    if (::lstat(target_.c_str(), &end) != 0 || end.st_dev != info.st_dev ||
        end.st_ino != info.st_ino)
      throw FileError("its link does not name the file it leads to");
    mode_ = static_cast<mode_t>(info.st_mode & 07777);
  } else if (errno != ENOENT) {
    throw FileError(std::strerror(errno));
  }

  // The folder must take a new file: make one and remove it again.
  std::string probe;
  const int fd = create_temporary_beside(target_, probe);
  if (fd < 0)
    throw FileError("no file can be made in " + folder_ + " (" + std::strerror(errno) + ")");
  ::close(fd);
  ::unlink(probe.c_str());
  forget_temporary(probe);
}

void ReplacedFile::write(std::string_view text) const {
  std::string temporary;
  const int fd = create_temporary_beside(target_, temporary);
  if (fd < 0) throw FileError(std::strerror(errno));
  int error = ::fchmod(fd, mode_) != 0 ? errno : write_all(fd, text);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  forget_temporary(temporary);
  if (error != 0) throw FileError(std::strerror(error));
  sync_folder(folder_);
}

bool ReplacedFile::is_the_file(const std::string& path) const {
  if (path == path_ || path == target_) return true;
  fs::path other = path;
  try {
    other = followed(path);
  } catch (const FileError&) {
    // A chain that cannot be followed is compared as it is written.
  }
  const std::optional<Identity> mine = identity_of(target_);
  return mine && mine == identity_of(other);
}

}  // namespace parprimes::files
