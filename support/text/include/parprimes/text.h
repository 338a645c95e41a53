/// @file  text.h
/// @brief Text as the programs show it to people: an argument echoed in a message with its
///        control characters escaped, table columns (fixed decimals, padding, wrapping at
///        blanks) and a clock time. Widths count bytes: what these pad is ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace parprimes::text {

/// `text` with what a terminal would act on or hide written as escapes, so that an argument
/// holding a line break or a terminal escape shows as what it is on one line: \n \r \t \a \b
/// \v \f by their letters, a backslash as \\, the other ASCII controls and DEL as \x1b, the
/// C1 controls (U+0080 to U+009F) as \u009b, and each byte that is not part of a valid UTF-8
/// sequence as \xff. Everything else, UTF-8 letters included, stays as it is.
std::string escape_controls(std::string_view text);

/// `value` with `decimals` digits after the point ("%.*f").
std::string fixed(double value, int decimals);

/// `text` followed (pad_right) or preceded (pad_left) by blanks up to `width`; a longer text
/// is kept whole.
std::string pad_right(std::string text, size_t width);
std::string pad_left(std::string text, size_t width);

/// `text`'s words (runs of non-blanks) in lines of at most `width` characters, the first line
/// starting with `first` and the others with `indent`, each line ending in '\n'. A word longer
/// than a line keeps a line of its own.
std::string wrap(std::string_view text, size_t width, std::string_view first = {},
                 std::string_view indent = {});

/// `seconds` rounded to a whole second as a clock: "M:SS" under an hour, "H:MM:SS" from one
/// hour on. Negative times and NaN read 0:00.
std::string clock_time(double seconds);

}  // namespace parprimes::text
