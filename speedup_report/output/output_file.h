/// @file  output_file.h
/// @brief How the report's files are written: through symbolic links to their targets, whole
///        or not at all.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace parprimes::report {

/// Where an output named `path` goes. A symbolic link is followed, through a chain of links,
/// to the file it names, which is written in its place (the link itself stays a link); a
/// dangling link's target is created. `error` is set, "cannot write PATH: why", when the
/// target exists and is not a regular file (a directory, a FIFO, a device, a /proc link to a
/// pipe or a terminal), or when the links cannot be followed (a loop, a name the kernel will
/// not resolve).
struct OutputTarget {
  std::string path;   ///< the file to replace or create
  std::string error;  ///< empty when `path` can take the output
};
OutputTarget output_target(const std::string& path);

/// The directory part of a file name: "." for a bare name, "/" for one in the root.
std::string directory_of(const std::string& path);

/// Writes the output named `path` through `writer`: into a temporary file beside its target
/// (output_target), renamed over the target once whole, so that the target is whole or
/// untouched. Returns an error message that says why ("cannot write PATH: reason"), empty on
/// success.
std::string write_file(const std::string& path, const std::function<void(std::ostream&)>& writer);

}  // namespace parprimes::report
