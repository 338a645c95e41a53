/// @file  programs.h
/// @brief Where the spawned programs are and what they print: the directory of speedup_report
///        itself (or --programs), a check that each needed program is there before anything
///        is timed, and readers for the generator's primes and the scan timers' seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parprimes::report {

/// The directory that holds the running executable, from /proc/self/exe ("." if unknown).
std::string self_directory();

/// The first of `names` that is not an executable file in `dir`, as an error message naming
/// where it was looked for; empty when all are there.
std::string missing_program(const std::string& dir, std::span<const std::string_view> names);

/// The generator's output, "2 3 5 ... 97" with single blanks and no line end, as numbers;
/// nothing when it has any other shape. Empty output gives an empty list.
std::optional<std::vector<uint64_t>> parse_generator_output(std::string_view out);

/// The scan timers' messages: a fixed prefix, the seconds as "%.4f", the GBK bytes of "秒".
/// static_scan_timer: "openMP" and GBK "程序花费时间为：".
inline constexpr std::string_view kStaticScanPrefix =
    "openMP\xB3\xCC\xD0\xF2\xBB\xA8\xB7\xD1\xCA\xB1\xBC\xE4\xCE\xAA\xA3\xBA";
/// dynamic_scan_timer: GBK "花费时间：".
inline constexpr std::string_view kDynamicScanPrefix = "\xBB\xA8\xB7\xD1\xCA\xB1\xBC\xE4\xA3\xBA";
inline constexpr std::string_view kScanSuffix = "\xC3\xEB";

/// The seconds in `out` when it is exactly prefix, digits "." four digits, suffix.
std::optional<double> parse_scan_seconds(std::string_view out, std::string_view prefix);

}  // namespace parprimes::report
