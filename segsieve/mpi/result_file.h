/// @file  result_file.h
/// @brief The file that segsieve_mpi's --output names: where rank 0 writes the result line
///        so that a failed write is seen and reported (under mpirun standard output is a pipe
///        to the launcher, which cannot report a write that fails on its side).
///
///   - A symbolic link is followed (relative links from the link's folder, at most 40 in a
///     row): the file written is the link's final target, and the link itself stays.
///   - The constructor checks what it can before any work: a target that exists and is not a
///     regular file (a folder, a device, a pipe) is refused, and a file is created and removed
///     in the target's folder (so the folder exists, is writable and has room for a file).
///   - write() puts the text in a temporary file beside the target (".NAME.XXXXXX"), flushes
///     it to the disk (fsync), and renames it over the target: a reader sees the old file or
///     the whole new line, never a part. The new file keeps the mode of the file it replaces,
///     else takes 0666 less the umask. On any failure the temporary file is removed.
/// Errors throw ResultFileError, whose what() says which file and why (strerror).
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace parprimes::segsieve_mpi {

struct ResultFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ResultFile {
 public:
  /// Resolves `path` and checks that a file can be written there. Throws ResultFileError.
  explicit ResultFile(const std::string& path);

  /// Replaces the target with `text`. Throws ResultFileError.
  void write(const std::string& text) const;

  /// The file written: `path` with its symbolic links followed.
  const std::string& target() const noexcept { return target_; }

  /// Whether `path`, its symbolic links followed, names the file written: the same file by
  /// device and inode when both exist (a hard link too), else the same name in the same
  /// folder (by the folder's device and inode: "f", "./f" and "d/../f" alike).
  bool is_the_file(const std::string& path) const;

 private:
  std::string path_;    // as given, for messages
  std::string target_;  // the final target of path_'s links
  std::string folder_;  // target_'s folder ("." for a bare name)
  std::string name_;    // target_'s last component
  mode_t mode_ = 0644;  // the mode of the file written
};

}  // namespace parprimes::segsieve_mpi
