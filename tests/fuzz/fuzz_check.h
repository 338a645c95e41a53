/// @file  fuzz_check.h
/// @brief What the fuzz targets share: the input as a command-line argument, and FUZZ_CHECK,
///        which reports a broken property with the input and aborts, so that libFuzzer keeps
///        the input as a crash and the fuzz test fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace parprimes::fuzz {

/// The input as a program would get it in argv: a C string, so it ends at the first NUL.
inline std::string argumentText(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  return std::string(text, strnlen(text, size));
}

[[noreturn]] inline void fail(const char* what, const char* file, int line,
                              const std::string& input) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n  input (%zu bytes): \"", file, line, what,
               input.size());
  for (const char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\')
      std::fputc(byte, stderr);
    else
      std::fprintf(stderr, "\\x%02x", byte);
  }
  std::fputs("\"\n", stderr);
  std::abort();
}

}  // namespace parprimes::fuzz

/// Aborts with the input shown when `condition` is false; `input` is the text under test.
#define FUZZ_CHECK(condition, input) \
  ((condition) ? (void)0 : ::parprimes::fuzz::fail(#condition, __FILE__, __LINE__, (input)))
