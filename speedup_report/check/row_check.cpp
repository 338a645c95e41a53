/*
 * Judges a row by passing what its checks find through fail, which words a disagreement, to
 * fail_with, which clears row_.verified and appends to pair_.failures. That flag is the shared
 * state: once it is false both return at once, so the order of checks decides which message is
 * kept. Warnings leave the flag alone.
 */
#include "check/row_check.h"

#include <algorithm>

#include "check/differences.h"

namespace parprimes::report {

std::string ending(const ProcessResult& run) {
  if (run.term_signal != 0) return "killed by signal " + std::to_string(run.term_signal);
  return "exit status " + std::to_string(run.exit_status);
}

std::string first_nonempty_line(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    // Without a final newline, find gives npos and min turns it into the text's end; start then
    // passes the size and the loop stops.
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    if (line.find_first_not_of(" \t\r") != std::string::npos) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line.size() > 200 ? line.substr(0, 200) + "..." : line;
    }
    start = end + 1;
  }
  return "";
}

void RowChecker::fail(std::string_view reference, const std::string& difference) {
  if (!row_.verified) return;
  fail_with(disagreement(pair_.name, row_.form, row_.threads, reference, bound_, difference));
}

void RowChecker::fail_with(std::string message) {
  if (!row_.verified) return;
  row_.verified = false;
  pair_.failures.push_back(std::move(message));
}

void RowChecker::check_run(const ProcessResult& run, bool expect_output) {
  const std::string message = first_nonempty_line(run.err);
  if (!run.exited_with(0)) {
    fail("a clean run", ending(run) + (message.empty() ? "" : ": " + message));
  } else if (!run.err.empty()) {
    const std::string warning = "standard error: " + (message.empty() ? "blank lines" : message);
    // Repeated runs of a row often print the same warning, so an identical text is stored once.
    if (std::find(row_.warnings.begin(), row_.warnings.end(), warning) == row_.warnings.end())
      row_.warnings.push_back(warning);
  }
  if (run.exited_with(0) && !expect_output && !run.out.empty())
    fail("a silent run", "printed " + std::to_string(run.out.size()) + " bytes");
}

void RowChecker::check_count(const std::optional<OracleCount>& oracle, uint64_t count) {
  // No reference count means no verdict, and the row keeps its state.
  if (!oracle) return;
  if (const auto d = count_difference(oracle->count, count))
    fail(std::string("pi(x) (") + oracle->source + ")", *d);
}

}  // namespace parprimes::report
