/// @file  help.h
/// @brief The text of speedup_report --help: the usage, one paragraph, every option of
///        option_table.h with its default, the pairs with their default bounds, the exit
///        statuses and examples at the end, wrapped at blanks into lines of 80 columns at most.
#pragma once

#include <string>

namespace parprimes::report {

/// `logical_cores` decides the default thread list that the text shows.
std::string help_text(int logical_cores);

/// "speedup_report 0.1.0 (commit 1a2b3c4d5e6f)", without the commit when it is unknown.
std::string version_line();

/// The hint that follows every usage error on standard error.
inline constexpr const char* kHelpHint = "Try 'speedup_report --help'.";

}  // namespace parprimes::report
