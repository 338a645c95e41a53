/*
 * Turns arguments, table cells and durations into text for a terminal. escape_controls walks its
 * input one UTF-8 sequence at a time: utf8_sequence decides where each ends and append_hex writes
 * the numeric escapes. The other functions work alone, and nothing is kept between calls.
 */
#include <parprimes/text.h>

#include <algorithm>
#include <cstdio>

namespace parprimes::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence that `s` starts with (1 for ASCII), or 0 when its
// first byte starts none: overlong forms, surrogates and code points past U+10FFFF included.
size_t utf8_sequence(std::string_view s) {
  // Where char is signed, bytes from 0x80 up would compare as negative without this cast. Reading
  // byte 0 needs a non-empty `s`, which the loop in escape_controls ensures.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 with a second byte below A0 would encode less than U+0800 (overlong); ED above 9F would
    // be a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a sequence cut off by the end of the text gives 0 and is not read
  // past.
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

void append_hex(std::string& out, const char* prefix, unsigned char byte) {
  out += prefix;
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text[0]);
    const size_t length = utf8_sequence(text);
    if (length > 1) {
      const auto second = static_cast<unsigned char>(text[1]);
      if (c == 0xC2 && second <= 0x9F)  // U+0080 to U+009F are C2 80 to C2 9F
        append_hex(out, "\\u00", second);
      else
        out.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    // An invalid lead uses up one byte only, so scanning resumes at the very next one: a lone E2
    // 82 becomes \xe2\x82.
    text.remove_prefix(1);
    // The two strings match by position: '\n' is at index 3, and so is 'n'. Keep them in step.
    constexpr std::string_view kNamed = "\a\b\t\n\v\f\r\\";
    constexpr std::string_view kLetters = "abtnvfr\\";
    if (const size_t named = kNamed.find(static_cast<char>(c)); named != kNamed.npos) {
      out += '\\';
      out += kLetters[named];
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {  // another ASCII control, DEL, or a byte that is not UTF-8
      append_hex(out, "\\x", c);
    }
  }
  return out;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string pad_right(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string pad_left(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string wrap(std::string_view text, size_t width, std::string_view first,
                 std::string_view indent) {
  std::string out(first);
  size_t line_start = 0;
  bool line_empty = true;
  size_t i = 0;
  // At i == size the word is empty and ends the loop, as i then passes the size.
  while (i <= text.size()) {
    const size_t blank = std::min(text.find(' ', i), text.size());
    const std::string_view word = text.substr(i, blank - i);
    i = blank + 1;
    if (word.empty()) continue;
    // The 1 is the joining blank: at width 10, a line of 6 bytes takes a word of 3 but not of 4.
    // The prefix counts towards the width.
    if (!line_empty && out.size() - line_start + 1 + word.size() > width) {
      out += '\n';
      line_start = out.size();
      out += indent;
      line_empty = true;
    }
    if (!line_empty) out += ' ';
    out += word;
    line_empty = false;
  }
  return out + '\n';
}

std::string clock_time(double seconds) {
  // Clamped below a century, so that the conversion is defined for any double.
  const double rounded = std::clamp(seconds + 0.5, 0.0, 3.2e9);
  // Adding 0.5 and truncating rounds, so 59.5 gives 1:00. NaN passes through the clamp and is the
  // one value unequal to itself.
  const auto total = static_cast<unsigned long long>(rounded == rounded ? rounded : 0.0);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60,
                  total % 60);
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", total / 60, total % 60);
  return text;
}

}  // namespace parprimes::text
