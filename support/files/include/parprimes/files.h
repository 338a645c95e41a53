/// @file  files.h
/// @brief Files the programs write so that a reader sees the old file or the whole new one,
///        never a part: the report's outputs, segsieve_mpi's --output, the journal's header.
///
///   - A symbolic link is followed, through a chain of at most 40 (relative links from the
///     link's folder); the file written is the chain's end, a dangling link's target is
///     created, and the links stay links.
///   - ReplacedFile checks what it can before any work: a target that exists and is no regular
///     file (a directory, a FIFO, a device, a /proc link to a pipe) is refused, and a file is
///     made and removed in the target's folder, so the folder exists and takes a new file.
///   - write() puts the text in a temporary file beside the target (".NAME.XXXXXX"), flushes
///     it to the disk and renames it over the target, then flushes the folder. The new file
///     keeps the mode of the file it replaces, else takes 0666 less the umask. On any failure
///     the temporary file is removed; a signal handler that exits removes it too, through
///     remove_temporary_files().
/// Errors throw FileError, whose what() is the reason alone ("it is a directory", "No space
/// left on device"), for the caller to put after the file's name in its own words.
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace parprimes::files {

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ReplacedFile {
 public:
  /// Follows `path`'s links and checks that the file can be written there. Throws FileError.
  explicit ReplacedFile(std::string path);

  /// Replaces the target with `text`. Throws FileError.
  void write(std::string_view text) const;

  /// The file written: `path` with its symbolic links followed.
  const std::string& target() const noexcept { return target_; }

  /// Whether `path`, its links followed, names the file written: the same file by device and
  /// inode when both exist (a hard link too), else the same name in the same folder (by the
  /// folder's device and inode: "f", "./f" and "d/../f" alike).
  bool is_the_file(const std::string& path) const;

 private:
  std::string path_;    // as given
  std::string target_;  // the end of path_'s chain of links
  std::string folder_;  // target_'s folder
  std::string name_;    // target_'s last component
  mode_t mode_ = 0644;  // the mode of the file written
};

/// The folder part of a file name: "." for a bare name, "/" for one in the root.
std::string folder_of(const std::string& path);

/// Creates a new file beside `path` named ".NAME.XXXXXX" (mkostemp, with `flags` such as
/// O_APPEND added), registered for remove_temporary_files(); sets `temporary` to its name.
/// Returns its descriptor, or -1 with errno set. forget_temporary() unregisters it once it is
/// renamed or removed.
int create_temporary_beside(const std::string& path, std::string& temporary, int flags = 0);
void forget_temporary(const std::string& temporary) noexcept;

/// Writes all of `text` to `fd`, again after EINTR. Returns 0, or the errno of the failed write.
int write_all(int fd, std::string_view text) noexcept;

/// Flushes `folder`'s entries (a new name in it) to the disk. A folder that cannot be flushed
/// (some file systems refuse fsync on a folder) is left as it is: the file is there all the same.
void sync_folder(const std::string& folder) noexcept;

/// Removes the temporary files of writes under way. Async-signal-safe: for a signal handler
/// that ends the program before a write can finish.
void remove_temporary_files() noexcept;

}  // namespace parprimes::files
