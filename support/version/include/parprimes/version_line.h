/// @file  version_line.h
/// @brief The --version line of our own programs: "NAME VERSION (commit COMMIT)", e.g.
///        "segsieve 0.1.0 (commit e48a7d5b21de)", or "NAME VERSION" when the build knew no
///        commit (a source tree outside git). COMMIT may end in "-dirty" (uncommitted changes).
#pragma once

#include <string>
#include <string_view>

namespace parprimes {

/// The line for `program`, without a line feed.
std::string version_line(std::string_view program);

}  // namespace parprimes
