/// @file  printable.h
/// @brief Text from the command line (an option's value, a file name) as the report's messages
///        echo it: control characters and backslashes escaped, so that a name holding a line
///        break or a terminal escape shows as what it is on one line of standard error.
#pragma once

#include <string>
#include <string_view>

namespace parprimes::report {

/// `text` with \n, \r, \t and \\ written as those two characters, and every other control
/// character (below 0x20, and 0x7f) as \xHH. Other bytes, UTF-8 included, stay as they are.
std::string printable(std::string_view text);

}  // namespace parprimes::report
