#include "tuplet_printer.h"

#include <array>
#include <bit>
#include <cstddef>

#include <parprimes/segsieve.h>

namespace parprimes::segsieve_cli {
namespace {

// The offsets of a k-tuplet's members from its first p, k = 2 to 6 (segsieve::walk_tuplets):
// kOffsets[k][0] when p % 3 == 2 (or k has one pattern), kOffsets[k][1] when p % 3 == 1.
struct Offsets {
  std::array<std::array<uint8_t, 6>, 2> of;
  bool by_residue;  // two patterns, told apart by p % 3
};
constexpr std::array<Offsets, 7> kOffsets = {{
    {},
    {},
    {{{{0, 2}, {0, 2}}}, false},
    {{{{0, 2, 6}, {0, 4, 6}}}, true},
    {{{{0, 2, 6, 8}, {0, 2, 6, 8}}}, false},
    {{{{0, 2, 6, 8, 12}, {0, 4, 6, 10, 12}}}, true},
    {{{{0, 4, 6, 10, 12, 16}, {0, 4, 6, 10, 12, 16}}}, false},
}};

// The longest line: k = 6 members of 20 digits, "(", ", " between them, ")\n".
constexpr size_t kLongestLine = 1 + 6 * 20 + 5 * 2 + 2;

// Writes the tuplet of k members from p at out; returns the end.
char* put_tuplet(char* out, uint64_t p, int k) {
  const Offsets& o = kOffsets[static_cast<size_t>(k)];
  const std::array<uint8_t, 6>& of = o.of[o.by_residue && p % 3 == 1 ? 1 : 0];
  *out++ = '(';
  out = put_number(out, p);
  for (size_t m = 1; m < static_cast<size_t>(k); ++m) {
    out[0] = ',';
    out[1] = ' ';
    out = put_number(out + 2, p + of[m]);
  }
  out[0] = ')';
  out[1] = '\n';
  return out + 2;
}

}  // namespace

bool TupletPrinter::write(std::span<const uint64_t> starts) {
  for (size_t i = 0; i + 1 < starts.size(); i += 2) {
    const uint64_t p = starts[i];
    auto set = static_cast<unsigned>(starts[i + 1]);
    char* out = writer_.reserve(static_cast<size_t>(std::popcount(set)) * kLongestLine);
    if (out == nullptr) return false;
    if ((set & segsieve::tuplet_kind(1)) != 0) {
      out = put_number(out, p);
      *out++ = '\n';
    }
    for (set &= ~segsieve::tuplet_kind(1); set != 0; set &= set - 1)
      out = put_tuplet(out, p, std::countr_zero(set) + 1);
    writer_.commit(out);
  }
  return writer_.error().empty();
}

}  // namespace parprimes::segsieve_cli
