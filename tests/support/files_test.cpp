// The atomic file writer: what it replaces and how (content, mode, links), what it refuses
// before any work with which reason, a write that fails leaving the old file and no
// temporary file, which names are the file it writes, and the temporary files a signal
// handler removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"
#include <parprimes/files.h>

namespace {

namespace fs = std::filesystem;
using parprimes::files::FileError;
using parprimes::files::ReplacedFile;

// A path that cannot be opened gives "" just as an empty file does, so a comparison with "" alone
// does not prove that the file exists.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// stat follows links, so for a link this is the mode of the file at its end. The mask drops the
// file type bits and keeps the permission, set-id and sticky bits.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The reason ReplacedFile gives for `path`, or "" when it takes it.
std::string refusal(const std::string& path) {
  try {
    // Constructing the object is enough to get a refusal; write is not called, so the probed path
    // keeps its content.
    ReplacedFile file(path);
    return "";
  } catch (const FileError& e) {
    return e.what();
  }
}

TEST(Files, ReplacesTheEndOfALinkChainWholeKeepingItsModeAndTheLinks) {
  const TempFolder folder("files");
  write_file(folder / "target", "old\n");
  // 0640 differs from the 0644 that a new file gets under the common umask 022, so a mode that was
  // not carried over would show.
  chmod((folder / "target").c_str(), 0640);
  fs::create_symlink("target", folder / "one");
  fs::create_symlink(folder / "one", folder / "two");  // absolute, then relative
  fs::create_symlink("missing", folder / "dangling");

  const ReplacedFile through_links(folder / "two");
  EXPECT_EQ(through_links.target(), folder / "target");
  through_links.write("new\n");
  EXPECT_EQ(read_file(folder / "target"), "new\n");
  EXPECT_EQ(mode_of(folder / "target"), 0640u);
  EXPECT_TRUE(fs::is_symlink(folder / "one"));
  EXPECT_TRUE(fs::is_symlink(folder / "two"));

  // Writing through a link to nothing makes the file the link names and leaves the link in place.
  ReplacedFile(folder / "dangling").write("made\n");
  EXPECT_EQ(read_file(folder / "missing"), "made\n");
  EXPECT_TRUE(fs::is_symlink(folder / "dangling"));

  // umask can only be read by setting it, so the first call swaps in 022 and the second puts the
  // old mask back. With a mask of 022 the mode expected below is 0666 & ~022 = 0644.
  const mode_t mask = umask(022);
  umask(mask);
  ReplacedFile(folder / "fresh").write("");
  EXPECT_EQ(mode_of(folder / "fresh"), 0666u & ~mask);
  // Nothing else: no temporary file, no probe.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"dangling", "fresh", "missing", "one",
                                                      "target", "two"}));
}

TEST(Files, RefusesWhatIsNoRegularFileOrCannotBeReachedWithTheReason) {
  const TempFolder folder("files");
  fs::create_directory(folder / "dir");
  fs::create_symlink("dir", folder / "to_dir");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", folder / "to_fifo");
  // The two links name each other, so following either never reaches a file.
  fs::create_symlink("loop_b", folder / "loop_a");
  fs::create_symlink("loop_a", folder / "loop_b");
  // 41 links in a row, one past what the kernel follows.
  write_file(folder / "end", "");
  std::string next = "end";
  // chain0 points to end and each later link to the one before it, so chain39 is 40 links from the
  // file and chain40, the last value of next, is 41.
  for (int i = 0; i < 41; ++i) {
    const std::string name = "chain" + std::to_string(i);
    fs::create_symlink(next, folder / name);
    next = name;
  }
  const struct {
    std::string path, reason;
  } cases[] = {
      {folder / "dir", "it is a directory"},
      {folder / "dir/", "it is a directory"},
      {folder / "to_dir", "it links to a directory"},
      {folder / "fifo", "it is a FIFO"},
      {folder / "to_fifo", "it links to a FIFO"},
      {"/dev/null", "it is a device, not a file"},
      {folder / "loop_a", std::strerror(ELOOP)},
      {folder / "chain39", ""},  // 40 links are followed, as the kernel does
      {folder / next, std::strerror(ELOOP)},
      {folder / "missing/file",
       "no file can be made in " + folder / "missing" + " (" + std::strerror(ENOENT) + ")"},
      {"", "the file name is empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.path), c.reason) << c.path;
  // The refusals must also leave the FIFO as it was, not replaced by a regular file.
  EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
  EXPECT_EQ(read_file(folder / "end"), "");
}

// Past the file size limit (SIGXFSZ ignored) the write fails with EFBIG: in a child process,
// so that the limit stays there.
TEST(Files, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const TempFolder folder("files");
  write_file(folder / "kept", "kept\n");
  // Built before the fork and the limit, so the checks on the target have passed and only the
  // write itself can fail in the child.
  const ReplacedFile file(folder / "kept");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ would kill the child before it could report; ignored, it lets the write
    // return EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      file.write("far more than four bytes\n");
      // _exit skips the exit handlers and the buffered output copied from the parent. Status 0
      // means that nothing was thrown, 3 the expected reason, 4 another one.
      _exit(0);
    } catch (const FileError& e) {
      _exit(std::string(e.what()) == std::strerror(EFBIG) ? 3 : 4);
    }
  }
  int status = 0;
  // Waiting first ensures that the child is done before the folder is examined.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_EQ(read_file(folder / "kept"), "kept\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"kept"});
}

TEST(Files, IsTheFileByIdentityOrByFolderAndName) {
  const TempFolder folder("files");
  fs::create_directory(folder / "sub");
  write_file(folder / "f", "");
  // A hard link shares the inode and a symbolic link resolves to it, so both are the same file
  // under another name.
  fs::create_hard_link(folder / "f", folder / "hard");
  fs::create_symlink("f", folder / "soft");
  write_file(folder / "other", "");
  const ReplacedFile existing(folder / "f");
  EXPECT_TRUE(existing.is_the_file(folder / "f"));
  EXPECT_TRUE(existing.is_the_file(folder / "hard"));
  EXPECT_TRUE(existing.is_the_file(folder / "soft"));
  EXPECT_TRUE(existing.is_the_file(folder / "sub/../f"));
  EXPECT_FALSE(existing.is_the_file(folder / "other"));

  // Nothing exists at this path, so there is no inode to compare: the folder must be the same and
  // the last name equal. Of the two refusals below, sub/new differs in the folder and f in the
  // name.
  const ReplacedFile missing(folder / "new");
  EXPECT_TRUE(missing.is_the_file(folder / "./new"));
  EXPECT_TRUE(missing.is_the_file(folder / "sub/../new"));
  EXPECT_FALSE(missing.is_the_file(folder / "sub/new"));
  EXPECT_FALSE(missing.is_the_file(folder / "f"));
}

TEST(Files, RemoveTemporaryFilesRemovesTheOnesUnderWayOnly) {
  const TempFolder folder("files");
  std::string kept, removed;
  // The call returns an open descriptor and puts the temporary file's path in its second argument.
  const int a = parprimes::files::create_temporary_beside(folder / "a", kept);
  const int b = parprimes::files::create_temporary_beside(folder / "b", removed);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Closing the descriptors does not end the tracking: the second file is still removed below.
  close(a);
  close(b);
  // rfind from position 0 is a prefix test: the temporary name for a starts with ".a.".
  EXPECT_EQ(fs::path(kept).filename().string().rfind(".a.", 0), 0u) << kept;
  // Forgetting a name takes it out of the removal's reach but leaves the file on disk.
  parprimes::files::forget_temporary(kept);
  parprimes::files::remove_temporary_files();
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(removed));
  parprimes::files::forget_temporary(removed);
}

}  // namespace
