// The text helpers: the escaper on every class of byte it treats apart, the columns and the
// wrapping at their edges, and the clock on both sides of its one-hour switch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <parprimes/text.h>

namespace {

using namespace parprimes::text;

TEST(Text, EscapeControlsShowsEveryHiddenByteAndKeepsTheRest) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text 1e9", "plain text 1e9"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\a\b\v\f", "\\a\\b\\v\\f"},
      {"back\\slash", "back\\\\slash"},            // else "\n" typed and a line break read alike
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},    // a terminal escape and DEL
      {"\xc2\x9b" "2J", "\\u009b2J"},              // C1 CSI, valid UTF-8 that a terminal obeys
      {"\xc2\xa0π—✓\xf0\x9f\x99\x82", "\xc2\xa0π—✓\xf0\x9f\x99\x82"},  // UTF-8 letters stay
      {"\xff\xfe", "\\xff\\xfe"},                  // bytes that are no UTF-8
      {"\xc3", "\\xc3"},                           // a sequence cut at the end
      {"\xc0\xaf", "\\xc0\\xaf"},                  // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},         // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.out;
}

TEST(Text, ColumnsPadToTheWidthAndKeepALongerTextWhole) {
  EXPECT_EQ(fixed(2.0 / 3, 2), "0.67");
  EXPECT_EQ(fixed(1e20, 0), "100000000000000000000");
  EXPECT_EQ(pad_left("7", 3), "  7");
  EXPECT_EQ(pad_right("7", 3), "7  ");
  EXPECT_EQ(pad_left("1234", 3), "1234");
  EXPECT_EQ(pad_right("", 0), "");
}

TEST(Text, WrapBreaksAtBlanksWithinTheWidthPrefixesIncluded) {
  const struct {
    std::string text;
    size_t width;
    std::string first, indent, out;
  } cases[] = {
      {"one two three", 80, "", "", "one two three\n"},
      {"one two three", 7, "", "", "one two\nthree\n"},  // exactly 7 fits
      {"one two three", 6, "", "", "one\ntwo\nthree\n"},
      {"one two three", 9, "- ", "  ", "- one two\n  three\n"},
      {"a longwordhere b", 4, "", "", "a\nlongwordhere\nb\n"},  // too long: a line of its own
      {"  spaced   out  ", 80, "", "", "spaced out\n"},
      {"", 10, "> ", "", "> \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap(c.text, c.width, c.first, c.indent), c.out) << c.out;
}

TEST(Text, ClockTimeRoundsToSecondsAndShowsHoursFromAnHourOn) {
  const struct {
    double seconds;
    std::string out;
  } cases[] = {
      {0, "0:00"},        {0.49, "0:00"},       {0.5, "0:01"},        {59.6, "1:00"},
      {3599.4, "59:59"},  {3599.5, "1:00:00"},  {86400, "24:00:00"},  {-5, "0:00"},
      {NAN, "0:00"},      {1e300, "888888:53:20"},  // clamped, never undefined
  };
  for (const auto& c : cases) EXPECT_EQ(clock_time(c.seconds), c.out) << c.seconds;
}

}  // namespace
