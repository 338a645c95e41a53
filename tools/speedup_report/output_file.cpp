#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "interrupt.h"
#include "output.h"

namespace parprimes::report {
namespace {

std::string write_stream(const std::string& shown, const std::string& path,
                         const std::function<void(std::ostream&)>& writer) {
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file)
    return "cannot write " + shown + (errno ? std::string(": ") + std::strerror(errno) : "");
  writer(file);
  file.close();
  if (!file)
    return "cannot write " + shown + (errno ? std::string(": ") + std::strerror(errno) : "");
  return "";
}

}  // namespace

std::string write_file(const std::string& path, const std::function<void(std::ostream&)>& writer) {
  // A regular file (or a new one) is written beside itself and renamed into place, so that it
  // is whole or untouched; what is not a regular file (standard output named by its path) is
  // written directly.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    return write_stream(path, path, writer);
  const std::string temporary = path + ".partial-" + std::to_string(getpid());
  if (!track_temporary_file(temporary)) return write_stream(path, path, writer);
  std::string failure = write_stream(path, temporary, writer);
  if (failure.empty() && std::rename(temporary.c_str(), path.c_str()) != 0)
    failure = "cannot write " + path + ": " + std::strerror(errno);
  if (!failure.empty()) std::remove(temporary.c_str());
  untrack_temporary_file(temporary);
  return failure;
}

}  // namespace parprimes::report
