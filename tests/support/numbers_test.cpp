// parse_count, the number expressions every tool reads: a table of accepted texts with their
// values, a table of refused ones with the reason given, the 2^128 bound on the way, and the
// nesting bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <parprimes/numbers.h>

namespace {

using parprimes::parse_count;
using parprimes::parse_count_explained;
using parprimes::parse_signed_explained;
using parprimes::SignedParse;

TEST(Numbers, AcceptedFormsGiveTheirValues) {
  const struct {
    std::string_view text;
    uint64_t value;
  } cases[] = {
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"2^64-1", UINT64_MAX},
      {"2 ^ 64 - 1", UINT64_MAX},
      {"2\t^\t10", 1024},
      {"1e10", 10'000'000'000},
      {"1E10", 10'000'000'000},
      {"2.5e9", 2'500'000'000},
      {".5e1", 5},
      {"1.50e1", 15},
      {"2.0", 2},
      {"1e+6", 1'000'000},
      {"100e-2", 1},
      {"0e-5", 0},
      {"0.000e99999999999999999999", 0},
      {"1.000e-0", 1},
      {"1e19+1000", 10'000'000'000'000'001'000ULL},
      {"10**6", 1'000'000},
      {"(2^32)", 4'294'967'296},
      {"2^3^2", 512},  // right-associative: 2^(3^2)
      {"2**3**2", 512},
      {"(2^3)^2", 64},
      {"-2^2+5", 1},  // the power binds tighter than the sign on its left
      {"(-2)^2", 4},
      {"(-2)^3+9", 1},
      {"2^-0", 1},
      {"0^0", 1},
      {"1^99999999999999", 1},
      {"7/2", 3},
      {"10+(-7)/2", 7},  // truncates toward zero: -3, not -4
      {"-7/-2", 3},
      {"2+3*4", 14},
      {"(2+3)*4", 20},
      {"20-6-4", 10},  // left to right
      {"64/4/2", 8},
      {"-1+2", 1},
      {"1-2+5", 4},
      {"+5", 5},
      {"--5", 5},
      {"2--3", 5},
      {"3*-2+7", 1},
      {"2^64/2^32", 4'294'967'296},  // 2^64 is past the result's range, not past 128 bits
      {"2^127/2^100", 134'217'728},
      {"340282366920938463463374607431768211455/2^64", UINT64_MAX},  // 2^128 - 1 as digits
      {"3.4e38/1e30", 340'000'000},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_count(c.text), c.value) << "'" << c.text << "'";
}

TEST(Numbers, RefusedFormsSayWhy) {
  const struct {
    std::string_view text;
    std::string_view refusal;
  } cases[] = {
      {"2^64", "past 2^64 - 1"},
      {"18446744073709551616", "past 2^64 - 1"},
      {"1e20", "past 2^64 - 1"},
      {"2^128", "past 2^128 - 1"},
      {"340282366920938463463374607431768211456/2", "past 2^128 - 1"},
      {"2^1000000000", "past 2^128 - 1"},
      {"2^(2^127)", "past 2^128 - 1"},
      {"1e99999999999", "past 2^128 - 1"},
      {"(2^64)^2", "past 2^128 - 1"},
      {"0-1", "below 0"},
      {"-5", "below 0"},
      {"(-2)^3", "below 0"},
      {"1/0", "division by zero"},
      {"5/(3-3)", "division by zero"},
      {"2.5", "not a whole number"},
      {"1e-3", "not a whole number"},
      {"1.25e1", "not a whole number"},
      {"2^-1", "a negative exponent"},
      {"1/0+2^200", "division by zero"},  // the first fault counts
      {"", "not a number"},
      {"1e", "not a number"},
      {"1e+", "not a number"},
      {"e5", "not a number"},
      {"1.e3", "not a number"},
      {".", "not a number"},
      {"((1)", "not a number"},
      {"(1))", "not a number"},
      {"()", "not a number"},
      {"1 2", "not a number"},
      {"1 e5", "not a number"},
      {" 5", "not a number"},
      {"5 ", "not a number"},
      {"5x", "not a number"},
      {"2^", "not a number"},
      {"^3", "not a number"},
      {"2* *3", "not a number"},
      {"2***3", "not a number"},
      {"1/0 junk", "not a number"},  // bad syntax anywhere wins over a fault on the way
      {std::string_view("1\0", 2), "not a number"},
      {"0x10", "not a number"},
      {"1,000", "not a number"},
  };
  for (const auto& c : cases) {
    const auto result = parse_count_explained(c.text);
    EXPECT_FALSE(result.value) << "'" << c.text << "'";
    EXPECT_EQ(result.refusal, c.refusal) << "'" << c.text << "'";
    EXPECT_FALSE(parse_count(c.text)) << "'" << c.text << "'";
  }
}

// Every literal and intermediate value must stay within 2^128 - 1 in magnitude, whatever the
// final value: reaching 2^128 is refused, reaching 2^128 - 1 is not, on either sign.
TEST(Numbers, IntermediatesAreBoundByTwoToThe128) {
  const struct {
    std::string_view text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"2^127*2-2^127*2", std::nullopt},
      {"(2^127-1)*2+1-(2^127-1)*2", 1},
      {"(2^127-1)*2+2-(2^127-1)*2", std::nullopt},
      {"0-(2^127-1)*2-1+(2^127-1)*2+3", 2},
      {"0-(2^127-1)*2-2+(2^127-1)*2+3", std::nullopt},
      {"340282366920938463463374607431768211455-340282366920938463463374607431768211454", 1},
      {"340282366920938463463374607431768211456-340282366920938463463374607431768211455",
       std::nullopt},
      {"3.40282366920938463463374607431768211455e38/1e20", 3'402'823'669'209'384'634},
      {"(-2)^127*2+2^127*2", std::nullopt},
      {"(-2)^127+2^127", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_count(c.text), c.value) << "'" << c.text << "'";
}

TEST(Numbers, NestingIsBoundAtAThousandLevels) {
  const auto nested = [](size_t levels) {
    return std::string(levels, '(') + "1" + std::string(levels, ')');
  };
  EXPECT_EQ(parse_count(nested(1000)), 1u);
  EXPECT_EQ(parse_count_explained(nested(1001)).refusal, "nested too deep");
  EXPECT_EQ(parse_count(std::string(1000, '-') + "1"), 1u);
  EXPECT_EQ(parse_count_explained(std::string(1001, '-') + "1").refusal, "nested too deep");
  std::string tower = "1";
  for (int i = 0; i < 1000; ++i) tower += "^1";
  EXPECT_EQ(parse_count(tower), 1u);
  EXPECT_EQ(parse_count_explained(tower + "^1").refusal, "nested too deep");
  // Far past the bound, the walk stops at once rather than running out of stack.
  EXPECT_FALSE(parse_count(std::string(1'000'000, '(')));
}

// The signed form: the same expressions, the final value bound to int64_t instead.
TEST(Numbers, SignedValuesSpanInt64) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
    std::string_view refusal;
  };
  const std::vector<Case> cases = {
      {"-3", -3, ""},
      {"5-8", -3, ""},
      {"-2+5", 3, ""},
      {"-2^63", INT64_MIN, ""},
      {"2^63-1", INT64_MAX, ""},
      {"-2^63-1", std::nullopt, "below -2^63"},
      {"2^63", std::nullopt, "past 2^63 - 1"},
      {"-", std::nullopt, "not a number"},
      {"1/0", std::nullopt, "division by zero"},
  };
  for (const Case& c : cases) {
    const SignedParse parsed = parse_signed_explained(c.text);
    EXPECT_EQ(parsed.value, c.value) << "'" << c.text << "'";
    EXPECT_EQ(parsed.refusal, c.refusal) << "'" << c.text << "'";
  }
}

}  // namespace
