/*
 * Hands paths to files::ReplacedFile and turns its FileError into a returned message, with control
 * characters escaped in both path and reason. Other exceptions pass through to the caller.
 */
#include "output/output_file.h"

#include <sstream>

#include <parprimes/files.h>
#include <parprimes/text.h>

namespace parprimes::report {

using text::escape_controls;

namespace {

std::string cannot_write(const std::string& path, const std::string& why) {
  return "cannot write " + escape_controls(path) + ": " + escape_controls(why);
}

}  // namespace

OutputTarget output_target(const std::string& path) {
  try {
    return {files::ReplacedFile(path).target(), ""};
  } catch (const files::FileError& e) {
    return {path, cannot_write(path, e.what())};
  }
}

std::string write_file(const std::string& path, const std::function<void(std::ostream&)>& writer) {
  try {
    const files::ReplacedFile file(path);
    std::ostringstream text;
    // The writer fills memory first, so one that throws never reaches file.write.
    writer(text);
    file.write(text.str());
  } catch (const files::FileError& e) {
    return cannot_write(path, e.what());
  }
  return "";
}

}  // namespace parprimes::report
