/*
 * Joins the caller's program name with version text fixed at compile time.
 */
#include <parprimes/version_line.h>

#include <parprimes_version.h>

namespace parprimes {

std::string version_line(std::string_view program) {
  const std::string_view commit = PARPRIMES_COMMIT;
  std::string line = std::string(program) + " " + PARPRIMES_VERSION;
  // The blank belongs to the optional part, so without a commit nothing trails the version.
  if (!commit.empty()) line += " (commit " + std::string(commit) + ")";
  return line;
}

}  // namespace parprimes
