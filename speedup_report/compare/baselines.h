/// @file  baselines.h
/// @brief Named baselines (--save-baseline NAME, --baseline NAME): a whole run's JSON report
///        kept as NAME.json in the baselines folder, to compare later runs with by name. The
///        folder is --baseline-dir, else report/baselines in the build folder, found from the
///        program's own folder as the programs it runs are (<build>/bin/speedup_report keeps
///        them in <build>/report/baselines). A name is text from outside: only a safe set of
///        characters makes one, so that it names a file in that folder and nothing else.
///        Saving is atomic (parprimes/files.h): a baseline is the old file or the whole new one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace parprimes::report {

inline constexpr size_t kLongestBaselineName = 100;

/// Why `name` cannot name a baseline, as a clause after the quoted name ("holds '/'"); empty
/// when it can. A name is 1 to kLongestBaselineName ASCII letters, digits, '-', '_' and '.',
/// does not start with '.' and holds no "..".
std::string baseline_name_problem(std::string_view name);

/// The baselines folder of a program that lives in `program_dir`: report/baselines in the
/// folder above it.
std::string default_baseline_dir(const std::string& program_dir);

/// `dir`/`name`.json.
std::string baseline_path(const std::string& dir, const std::string& name);

/// How the baseline is named in messages and in the comparison: "baseline NAME (PATH)".
std::string baseline_title(const std::string& dir, const std::string& name);

/// For --baseline: empty when the baseline is a file that can be read; else a message naming
/// it, the file looked for, and the baselines saved in that folder (or that it has none, or
/// does not exist).
std::string missing_baseline(const std::string& dir, const std::string& name);

/// For --save-baseline, before anything is timed: makes the folder (and its parents) when
/// missing and checks that the baseline's file can be written there. The reason it cannot,
/// or empty.
std::string prepare_baseline(const std::string& dir, const std::string& name);

/// Whether `path` names the baseline's file (links followed, parprimes/files.h's is_the_file):
/// another output that would be written over it.
bool names_baseline(const std::string& dir, const std::string& name, const std::string& path);

/// Replaces the baseline's file with `text`, whole or not at all. The reason it failed, or
/// empty.
std::string save_baseline(const std::string& dir, const std::string& name, std::string_view text);

}  // namespace parprimes::report
