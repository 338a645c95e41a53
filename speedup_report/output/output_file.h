/// @file  output_file.h
/// @brief How the report's files are written: through symbolic links to their targets, whole
///        or not at all, by parprimes/files.h's ReplacedFile; its refusals said as the
///        report's messages.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace parprimes::report {

/// Where an output named `path` goes. A symbolic link is followed, through a chain of links,
/// to the file it names, which is written in its place (the link itself stays a link); a
/// dangling link's target is created. `error` is set, "cannot write PATH: why", when the
/// target exists and is not a regular file (a directory, a FIFO, a device, a /proc link to a
/// pipe or a terminal), when the links cannot be followed (a loop, a name the kernel will
/// not resolve), or when no file can be made in the target's folder (a file is made there and
/// removed at once, so an existing output is left as it is).
struct OutputTarget {
  std::string path;   ///< the file to replace or create
  std::string error;  ///< empty when `path` can take the output
};
OutputTarget output_target(const std::string& path);

/// Writes the output named `path` through `writer`: into a temporary file beside its target
/// (output_target), flushed and renamed over the target once whole, so that the target is
/// whole or untouched. Returns an error message that says why ("cannot write PATH:
/// reason"), empty on success.
std::string write_file(const std::string& path, const std::function<void(std::ostream&)>& writer);

}  // namespace parprimes::report
