/// @file  json_reader.h
/// @brief A small strict JSON reader for tests that inspect speedup_report's JSON: objects,
///        arrays, strings (with escapes), numbers, true, false, null. Throws
///        std::runtime_error at the first byte that is not JSON.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parprimes::testing {

// Turns JSON text into a tree of Json values by recursive descent. JsonReader::parse puts a reader
// over the text, and value() picks the reading method by the next byte that is not blank; object()
// and array() call value() again for what they hold. The methods share one cursor, pos_, which
// only moves forward and which fail() quotes in its message. The tree owns copies of its strings,
// so it may outlive the text. Asking a Json for a type it does not hold throws
// std::bad_variant_access.
struct Json {
  using Object = std::map<std::string, Json>;
  using Array = std::vector<Json>;
  // The null type comes first, so a default-constructed Json is null.
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
  const Object& object() const { return std::get<Object>(value); }
  const Array& array() const { return std::get<Array>(value); }
  const std::string& string() const { return std::get<std::string>(value); }
  double number() const { return std::get<double>(value); }
  bool boolean() const { return std::get<bool>(value); }
  // Unlike std::map's own operator[], this never inserts: a missing key throws, so a misspelt name
  // in a test is not read as null.
  const Json& operator[](const std::string& key) const {
    const auto it = object().find(key);
    if (it == object().end()) throw std::runtime_error("no key " + key);
    return it->second;
  }
  bool has(const std::string& key) const { return object().count(key) != 0; }
};

class JsonReader {
 public:
  static Json parse(std::string_view text) {
    JsonReader reader(text);
    Json value = reader.value();
    reader.blanks();
    // One document per text: for "1 2" the reader stops at byte 2 of 3 and this throws.
    if (reader.pos_ != text.size()) reader.fail("trailing text");
    return value;
  }

 private:
  explicit JsonReader(std::string_view text) : text_(text) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(pos_));
  }
  void blanks() {
    while (pos_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos)
      ++pos_;
  }
  // Leaves pos_ on the byte it returns, so callers can step over it with a plain ++pos_.
  char peek() {
    blanks();
    if (pos_ >= text_.size()) fail("unexpected end");
    return text_[pos_];
  }
  void expect(char c) {
    if (peek() != c) fail(std::string("expected ") + c);
    ++pos_;
  }
  // Moves the cursor only on a full match. Near the end substr gives a shorter piece, which cannot
  // equal the word.
  bool word(std::string_view w) {
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  Json value() {
    const char c = peek();
    if (c == '{') return object();
    if (c == '[') return array();
    if (c == '"') return Json{string()};
    if (word("true")) return Json{true};
    if (word("false")) return Json{false};
    if (word("null")) return Json{nullptr};
    return number();
  }

  Json object() {
    expect('{');
    Json::Object members;
    if (peek() == '}') {
      ++pos_;
      return Json{members};
    }
    while (true) {
      if (peek() != '"') fail("expected a key");
      std::string key = string();
      expect(':');
      // The value is parsed before the insertion is tried, so a repeated key is reported at the
      // byte after its second value.
      if (!members.emplace(key, value()).second) fail("repeated key " + key);
      if (peek() == '}') {
        ++pos_;
        return Json{members};
      }
      expect(',');
    }
  }

  Json array() {
    expect('[');
    Json::Array items;
    if (peek() == ']') {
      ++pos_;
      return Json{items};
    }
    while (true) {
      // After a comma a value must follow: in "[1,]" the ']' reaches number(), which takes no byte
      // and fails.
      items.push_back(value());
      if (peek() == ']') {
        ++pos_;
        return Json{items};
      }
      expect(',');
    }
  }

  std::string string() {
    expect('"');
    std::string out;
    // Reads the bytes directly, not through peek(), which would drop blanks inside the string.
    while (true) {
      if (pos_ >= text_.size()) fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return out;
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) fail("unterminated escape");
      const char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (pos_ + 4 > text_.size()) fail("short \\u escape");
          const unsigned long code =
              std::strtoul(std::string(text_.substr(pos_, 4)).c_str(), nullptr, 16);
          pos_ += 4;
          if (code >= 0x80) fail("only ASCII \\u escapes are expected");
          out += static_cast<char>(code);
          break;
        }
        default:
          fail("bad escape");
      }
    }
  }

  Json number() {
    const size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size() &&
           std::string_view("0123456789.eE+-").find(text_[pos_]) != std::string_view::npos)
      ++pos_;
    if (pos_ == start) fail("expected a value");
    // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
    const std::string digits(text_.substr(start, pos_ - start));
    char* end = nullptr;
    const double v = std::strtod(digits.c_str(), &end);
    // The loop above gathers any mix of number bytes; strtod must use them all. For "1-2" it stops
    // after the 1, so this throws.
    if (end != digits.c_str() + digits.size()) fail("bad number " + digits);
    return Json{v};
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace parprimes::testing
