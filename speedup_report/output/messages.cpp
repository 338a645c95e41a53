/*
 * Sends diagnostics to standard error, so standard output carries only report content, and turns a
 * failed write into a returned message. write_output picks the route: any path other than
 * kStandardOutput goes to write_file, while standard output is written, flushed and checked here.
 */
#include "output/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "model/report_options.h"
#include "output/output_file.h"

namespace parprimes::report {

void say_error(const std::string& message) {
  std::fprintf(stderr, "speedup_report: %s\n", message.c_str());
}

void say_written(const std::vector<std::string>& files) {
  if (files.empty()) return;
  std::string list;
  // Three names read "a, b and c".
  for (size_t i = 0; i < files.size(); ++i)
    list += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
  std::fprintf(stderr, "speedup_report: wrote %s\n", list.c_str());
}

bool flushed(std::ostream& out) {
  out.flush();
  // Flushing the stream may only hand the text to stdio, so stdout needs its own flush and error
  // test.
  if (&out == &std::cout) return out.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  return out.good();
}

std::string stdout_failure(int err) {
  return std::string("cannot write standard output: ") +
         (err != 0 ? std::strerror(err) : "the write failed");
}

std::string write_output(const std::string& path,
                         const std::function<void(std::ostream&)>& writer) {
  if (path != kStandardOutput) return write_file(path, writer);
  // Cleared first, so that an errno left by earlier work is not given as the reason.
  errno = 0;
  writer(std::cout);
  return flushed(std::cout) ? "" : stdout_failure(errno);
}

}  // namespace parprimes::report
