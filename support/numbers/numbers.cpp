#include <parprimes/numbers.h>

#include <cctype>
#include <cstddef>

namespace parprimes {
namespace {

// 128 bits for every literal and intermediate value; GCC and Clang have the type on all our
// targets (MinGW-w64 too).
__extension__ typedef unsigned __int128 Magnitude;

constexpr Magnitude kMaxMagnitude = ~Magnitude{0};
constexpr int kMaxDepth = 1000;
// An exponent written in a literal is read up to this; any larger one leaves 128 bits (or
// the whole numbers) for every mantissa but zero, so its exact size does not matter.
constexpr int64_t kExponentCap = 1'000'000'000'000'000;

constexpr std::string_view kNotANumber = "not a number";
constexpr std::string_view kNotWhole = "not a whole number";
constexpr std::string_view kNegativeExponent = "a negative exponent";
constexpr std::string_view kBelowZero = "below 0";
constexpr std::string_view kPast64 = "past 2^64 - 1";
constexpr std::string_view kBelow63 = "below -2^63";
constexpr std::string_view kPast63 = "past 2^63 - 1";
constexpr std::string_view kPast128 = "past 2^128 - 1";
constexpr std::string_view kDivisionByZero = "division by zero";
constexpr std::string_view kTooDeep = "nested too deep";

// A sign and a magnitude; zero is never negative.
struct Value {
  Magnitude magnitude = 0;
  bool negative = false;
};

Value make(Magnitude magnitude, bool negative) {
  return {magnitude, negative && magnitude != 0};
}

bool is_digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Recursive descent over
//   expr    = term { ("+" | "-") term }
//   term    = unary { ("*" | "/") unary }
//   unary   = ("+" | "-") unary | power
//   power   = primary [ ("^" | "**") unary ]
//   primary = literal | "(" expr ")"
// A broken text (bad syntax, too deep) stops the walk at once. A value that cannot be
// computed (too large, not whole, division by zero) only records the first such fault: the
// walk goes on to check the rest of the text, computing nothing more, so that bad syntax
// anywhere is reported as such.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  CountParse run() {
    const std::optional<Value> v = whole();
    if (!v) return {std::nullopt, refusal_};
    if (v->negative) return {std::nullopt, kBelowZero};
    if (v->magnitude > UINT64_MAX) return {std::nullopt, kPast64};
    return {static_cast<uint64_t>(v->magnitude), {}};
  }

  SignedParse run_signed() {
    const std::optional<Value> v = whole();
    if (!v) return {std::nullopt, refusal_};
    const Magnitude limit = Magnitude{1} << 63;  // |INT64_MIN|; INT64_MAX is one less
    if (v->negative && v->magnitude > limit) return {std::nullopt, kBelow63};
    if (!v->negative && v->magnitude >= limit) return {std::nullopt, kPast63};
    const auto magnitude = static_cast<uint64_t>(v->magnitude);
    return {v->negative ? static_cast<int64_t>(uint64_t{0} - magnitude)
                        : static_cast<int64_t>(magnitude),
            {}};
  }

 private:
  // The whole text's value, or nothing with refusal_ set.
  std::optional<Value> whole() {
    if (text_.empty() || is_blank(text_.front()) || is_blank(text_.back())) {
      refusal_ = kNotANumber;
      return std::nullopt;
    }
    const Value v = expr();
    if (!stopped_ && pos_ != text_.size()) stop(kNotANumber);
    if (stopped_ || !refusal_.empty()) return std::nullopt;
    return v;
  }

  void stop(std::string_view reason) {
    stopped_ = true;
    refusal_ = reason;
  }

  // Records a value's fault unless one came before; the value then stands for nothing.
  Value fault(std::string_view reason) {
    if (refusal_.empty()) refusal_ = reason;
    return {};
  }

  bool faulted() const { return !refusal_.empty(); }

  void skip_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  }

  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  bool at(std::string_view token) const { return text_.substr(pos_).starts_with(token); }

  // Consumes the token (and the blanks after it) when the text goes on with it.
  bool take(std::string_view token) {
    if (!at(token)) return false;
    pos_ += token.size();
    skip_blanks();
    return true;
  }

  // Counts one more level of nesting; false (and stopped) past kMaxDepth.
  bool deeper() {
    if (++depth_ <= kMaxDepth) return true;
    stop(kTooDeep);
    return false;
  }

  Value expr() {
    Value v = term();
    while (!stopped_) {
      if (take("+")) {
        const Value rhs = term();
        v = add(v, rhs);
      } else if (take("-")) {
        Value rhs = term();
        rhs.negative = !rhs.negative && rhs.magnitude != 0;
        v = add(v, rhs);
      } else {
        break;
      }
    }
    return v;
  }

  Value term() {
    Value v = unary();
    while (!stopped_) {
      if (!at("**") && take("*")) {
        const Value rhs = unary();
        v = multiply(v, rhs);
      } else if (take("/")) {
        const Value rhs = unary();
        v = divide(v, rhs);
      } else {
        break;
      }
    }
    return v;
  }

  Value unary() {
    const bool minus = at('-');
    if (!minus && !at('+')) return power();
    if (!deeper()) return {};
    take(minus ? "-" : "+");
    const Value v = unary();
    --depth_;
    return make(v.magnitude, minus != v.negative);
  }

  Value power() {
    const Value base = primary();
    if (stopped_ || !(take("^") || take("**"))) return base;
    if (!deeper()) return {};
    const Value exponent = unary();
    --depth_;
    return raise(base, exponent);
  }

  Value primary() {
    if (take("(")) {
      if (!deeper()) return {};
      const Value v = expr();
      --depth_;
      if (!stopped_ && !take(")")) stop(kNotANumber);
      return v;
    }
    return literal();
  }

  // digits [ "." digits ] | "." digits, then an optional ("e" | "E") [ "+" | "-" ] digits.
  Value literal() {
    const size_t whole_start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    const std::string_view whole = text_.substr(whole_start, pos_ - whole_start);
    std::string_view fraction;
    if (at('.')) {
      const size_t fraction_start = ++pos_;
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
      fraction = text_.substr(fraction_start, pos_ - fraction_start);
      if (fraction.empty()) {
        stop(kNotANumber);
        return {};
      }
    } else if (whole.empty()) {
      stop(kNotANumber);
      return {};
    }
    int64_t exponent = 0;
    if (at('e') || at('E')) {
      ++pos_;
      const bool negative = at('-');
      if (negative || at('+')) ++pos_;
      const size_t exponent_start = pos_;
      for (; pos_ < text_.size() && is_digit(text_[pos_]); ++pos_)
        if (exponent < kExponentCap) exponent = exponent * 10 + (text_[pos_] - '0');
      if (pos_ == exponent_start) {
        stop(kNotANumber);
        return {};
      }
      if (negative) exponent = -exponent;
    }
    skip_blanks();
    if (faulted()) return {};
    return literal_value(whole, fraction, exponent);
  }

  // The value of whole.fraction * 10^exponent, exactly.
  Value literal_value(std::string_view whole, std::string_view fraction, int64_t exponent) {
    // The digits as one integer times 10^scale, without leading or trailing zeros.
    std::string digits = std::string(whole) + std::string(fraction);
    int64_t scale = exponent - static_cast<int64_t>(fraction.size());
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return {};  // zero, whatever the exponent
    const size_t last = digits.find_last_not_of('0');
    scale += static_cast<int64_t>(digits.size() - 1 - last);
    digits = digits.substr(first, last + 1 - first);
    // With no trailing zero left, a negative scale leaves a fraction.
    if (scale < 0) return fault(kNotWhole);
    Magnitude m = 0;
    for (const char c : digits) {
      const auto digit = static_cast<unsigned>(c - '0');
      if (m > (kMaxMagnitude - digit) / 10) return fault(kPast128);
      m = m * 10 + digit;
    }
    return multiply({m, false}, raise({10, false}, {static_cast<Magnitude>(scale), false}));
  }

  Value add(Value a, Value b) {
    if (faulted()) return {};
    if (a.negative == b.negative) {
      if (a.magnitude > kMaxMagnitude - b.magnitude) return fault(kPast128);
      return make(a.magnitude + b.magnitude, a.negative);
    }
    if (a.magnitude >= b.magnitude) return make(a.magnitude - b.magnitude, a.negative);
    return make(b.magnitude - a.magnitude, b.negative);
  }

  Value multiply(Value a, Value b) {
    if (faulted()) return {};
    if (a.magnitude != 0 && b.magnitude > kMaxMagnitude / a.magnitude) return fault(kPast128);
    return make(a.magnitude * b.magnitude, a.negative != b.negative);
  }

  Value divide(Value a, Value b) {
    if (faulted()) return {};
    if (b.magnitude == 0) return fault(kDivisionByZero);
    return make(a.magnitude / b.magnitude, a.negative != b.negative);
  }

  // base^exponent by squaring. The base is squared only while bits of the exponent remain,
  // so each square divides the final power: a square past 2^128 - 1 means the power is too.
  Value raise(Value base, Value exponent) {
    if (faulted()) return {};
    if (exponent.negative) return fault(kNegativeExponent);
    const bool negative = base.negative && (exponent.magnitude & 1) != 0;
    Magnitude result = 1;
    Magnitude b = base.magnitude;
    for (Magnitude e = exponent.magnitude; e != 0;) {
      if ((e & 1) != 0) {
        if (b != 0 && result > kMaxMagnitude / b) return fault(kPast128);
        result *= b;
      }
      e >>= 1;
      if (e == 0) break;
      if (b > 1 && b > kMaxMagnitude / b) return fault(kPast128);
      b *= b;
    }
    return make(result, negative);
  }

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool stopped_ = false;
  std::string_view refusal_;
};

}  // namespace

CountParse parse_count_explained(std::string_view text) {
  return Parser(text).run();
}

SignedParse parse_signed_explained(std::string_view text) {
  return Parser(text).run_signed();
}

std::optional<uint64_t> parse_count(std::string_view text) {
  return parse_count_explained(text).value;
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
