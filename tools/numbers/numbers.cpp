#include "numbers.h"

#include <cctype>

namespace parprimes {
namespace {

constexpr uint64_t kMax = UINT64_MAX;

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

std::optional<uint64_t> parse_digits(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  uint64_t value = 0;
  for (const char c : s) {
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// value * base^exponent, or nothing when it leaves 64 bits. A zero value stays zero.
std::optional<uint64_t> scale(uint64_t value, uint64_t base, uint64_t exponent) {
  if (value == 0) return uint64_t{0};
  for (uint64_t k = 0; k < exponent; ++k) {
    if (base != 0 && value > kMax / base) return std::nullopt;
    value *= base;
    if (value == 0) return uint64_t{0};
  }
  return value;
}

// M e K, where M is digits with an optional fraction: the fraction's digits are taken
// into the mantissa and the exponent lowered by their count; the value must come out whole.
std::optional<uint64_t> parse_scientific(std::string_view mantissa, std::string_view exp_text) {
  const auto exponent = parse_digits(exp_text);
  if (!exponent) return std::nullopt;
  std::string_view whole = mantissa;
  std::string_view fraction;
  if (const auto dot = mantissa.find('.'); dot != std::string_view::npos) {
    whole = mantissa.substr(0, dot);
    fraction = mantissa.substr(dot + 1);
    if (fraction.empty() || (!whole.empty() && !all_digits(whole)) || !all_digits(fraction))
      return std::nullopt;
  } else if (!all_digits(whole)) {
    return std::nullopt;
  }
  // Trailing zeros of the fraction change nothing.
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (fraction.size() > *exponent) return std::nullopt;  // not a whole number
  const std::string digits = std::string(whole) + std::string(fraction);
  const auto value = parse_digits(digits.empty() ? std::string_view("0") : digits);
  if (!value) return std::nullopt;
  return scale(*value, 10, *exponent - fraction.size());
}

}  // namespace

std::optional<uint64_t> parse_count(std::string_view text) {
  if (const auto caret = text.find('^'); caret != std::string_view::npos) {
    const auto base = parse_digits(text.substr(0, caret));
    const auto exponent = parse_digits(text.substr(caret + 1));
    if (!base || !exponent) return std::nullopt;
    if (*exponent == 0) return uint64_t{1};
    if (*base <= 1) return *base;  // 0^k and 1^k, without walking a huge exponent
    return scale(*base, *base, *exponent - 1);
  }
  if (const auto e = text.find_first_of("eE"); e != std::string_view::npos)
    return parse_scientific(text.substr(0, e), text.substr(e + 1));
  return parse_digits(text);
}

std::string short_count(uint64_t value) {
  if (value < 1000) return std::to_string(value);
  int zeros = 0;
  uint64_t mantissa = value;
  while (mantissa % 10 == 0) {
    mantissa /= 10;
    ++zeros;
  }
  if (mantissa >= 10 || zeros < 3) return std::to_string(value);
  return std::to_string(mantissa) + "e" + std::to_string(zeros);
}

}  // namespace parprimes
