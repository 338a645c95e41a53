/// @file  option_table.h
/// @brief speedup_report's options, declared once: the table that parse_options reads the
///        command line with and help_text prints. An entry is the option's name, its value's
///        name (none for a switch), whether --compare OLD NEW has a use for it, its help and
///        how it sets the options being parsed. The help is one paragraph, wrapped when shown;
///        {threads}, {cores}, {repeat}, {quick_repeat}, {max_runs}, {warmup}, {max_warmup}
///        and {timeout} in it stand for the defaults and limits that depend on the machine or
///        on other constants.
#pragma once

#include <span>
#include <string_view>

namespace parprimes::report {

/// What parse_options gathers as it reads the command line (options.cpp).
struct ParseState;

struct OptionSpec {
  std::string_view name;        ///< "--threads"
  std::string_view short_name;  ///< a switch's other name ("-h"), or empty; not in --help
  std::string_view value;       ///< the value's name in --help ("LIST"); empty for a switch
  bool compares = false;        ///< of use with --compare OLD NEW, which times nothing
  std::string_view help;
  /// Sets the state from the option's value (empty for a switch); throws UsageError.
  void (*apply)(ParseState& state, std::string_view value);
};

/// Every option, in the order --help lists them.
std::span<const OptionSpec> option_table();

}  // namespace parprimes::report
