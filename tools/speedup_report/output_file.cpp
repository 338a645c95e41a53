#include <cerrno>
#include <cstring>
#include <fstream>

#include "output.h"

namespace parprimes::report {

std::string write_file(const std::string& path, const std::function<void(std::ostream&)>& writer) {
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file)
    return "cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : "");
  writer(file);
  file.close();
  if (!file) return "cannot write " + path;
  return "";
}

}  // namespace parprimes::report
