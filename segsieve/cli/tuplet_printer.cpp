#include "tuplet_printer.h"

#include <algorithm>

#include <parprimes/segsieve.h>

namespace parprimes::segsieve_cli {

bool TupletPrinter::emit_first() {
  for (size_t k = 1; k <= size_; ++k) {
    if ((kinds_ & segsieve::tuplet_kind(static_cast<int>(k))) == 0) continue;
    const std::span<const uint64_t> members(window_.data(), k);
    if (k == 1 ? !writer_.write(members)
               : segsieve::is_tuplet(members) && !writer_.write_tuplet(members))
      return false;
  }
  std::copy(window_.begin() + 1, window_.begin() + static_cast<std::ptrdiff_t>(size_),
            window_.begin());
  --size_;
  return true;
}

bool TupletPrinter::write(std::span<const uint64_t> primes) {
  for (const uint64_t p : primes) {
    window_[size_++] = p;
    if (size_ == kLongest && !emit_first()) return false;
  }
  return true;
}

bool TupletPrinter::finish() {
  while (size_ > 0)
    if (!emit_first()) return false;
  return true;
}

}  // namespace parprimes::segsieve_cli
