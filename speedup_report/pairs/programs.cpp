/*
 * Locates the spawned programs and reads their output strictly: both parsers return nothing on the
 * first departure from the expected shape, so a caller never gets a partial result.
 */
#include "pairs/programs.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include <parprimes/text.h>

namespace parprimes::report {

using text::escape_controls;

namespace {

bool is_digit(char c) {
  // The cast matters because isdigit is undefined for negative values, which bytes from 0x80 up
  // become where char is signed.
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string self_directory() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return ".";
  // readlink writes no terminator, so its return value is the only length of the path.
  buffer.resize(static_cast<size_t>(n));
  const size_t slash = buffer.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // An executable directly under the root has its slash at 0, where substr would give an empty
  // string.
  return slash == 0 ? "/" : buffer.substr(0, slash);
}

std::string missing_program(const std::string& dir, std::span<const std::string_view> names) {
  for (const std::string_view name : names) {
    const std::string path = dir + "/" + std::string(name);
    if (access(path.c_str(), X_OK) != 0)
      return "cannot find the program " + std::string(name) + ": looked for " +
             escape_controls(path) +
             " (build it with the project, or name its directory with --programs)";
  }
  return "";
}

std::optional<std::vector<uint64_t>> parse_generator_output(std::string_view out) {
  std::vector<uint64_t> values;
  size_t i = 0;
  while (i < out.size()) {
    if (!values.empty()) {
      if (out[i] != ' ') return std::nullopt;
      ++i;
    }
    const size_t start = i;
    uint64_t value = 0;
    while (i < out.size() && is_digit(out[i])) {
      const auto digit = static_cast<uint64_t>(out[i] - '0');
      // Tests for overflow before multiplying: after 1844674407370955161 a digit 5 still fits
      // (UINT64_MAX), a 6 is refused.
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++i;
    }
    if (i == start) return std::nullopt;  // a blank not followed by a number, or other text
    values.push_back(value);
  }
  return values;
}

std::optional<double> parse_scan_seconds(std::string_view out, std::string_view prefix) {
  // The length test comes first so that prefix and suffix cannot overlap and the subtractions
  // below cannot wrap.
  if (out.size() < prefix.size() + kScanSuffix.size() || out.substr(0, prefix.size()) != prefix ||
      out.substr(out.size() - kScanSuffix.size()) != kScanSuffix)
    return std::nullopt;
  const std::string number(
      out.substr(prefix.size(), out.size() - prefix.size() - kScanSuffix.size()));
  const size_t dot = number.find('.');
  // "0.1234" passes with dot = 1 and 6 - 1 - 1 = 4 decimals; ".1234" is refused. A second dot
  // fails the digit loop.
  if (dot == std::string::npos || dot == 0 || number.size() - dot - 1 != 4) return std::nullopt;
  for (size_t k = 0; k < number.size(); ++k)
    if (k != dot && !is_digit(number[k])) return std::nullopt;
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace parprimes::report
