/// @file  messages.h
/// @brief What the report says on the terminal besides its table: errors, the files it
///        wrote, and a write to standard output that failed.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace parprimes::report {

/// "speedup_report: MESSAGE" on standard error.
void say_error(const std::string& message);

/// The one line at the end that names the files written, if any.
void say_written(const std::vector<std::string>& files);

/// Flushes `out`; false when anything written to it was lost.
bool flushed(std::ostream& out);

/// The message for a failed write to standard output; `err` is errno as the write left it.
std::string stdout_failure(int err);

/// Writes `path` ("-": standard output, flushed) through `writer`; the reason it failed, or
/// empty.
std::string write_output(const std::string& path, const std::function<void(std::ostream&)>& writer);

}  // namespace parprimes::report
