/*
 * Compares a result with its reference and puts the outcome into words. An empty optional means
 * agreement, otherwise the text names the values that differ. One list comparison depends on order
 * and stops at the first differing position, while the other sorts its own copies and merges them.
 * The last function wraps such a text with the pair, form, thread count and bound, and no state is
 * kept between calls.
 */
#include "check/differences.h"

#include <algorithm>

namespace parprimes::report {

std::optional<std::string> first_difference(std::span<const uint64_t> expected,
                                            std::span<const uint64_t> actual) {
  const size_t common = std::min(expected.size(), actual.size());
  // Only the shared prefix is scanned, because std::mismatch reads as many elements from the
  // second range as the first one has, without checking its end. For {2, 3, 5} against {2, 3},
  // common is 2 and both iterators stop at index 2, so the length tests below must decide before
  // anything is read there.
  const auto [e, a] = std::mismatch(
      expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(common), actual.begin());
  const auto index = static_cast<size_t>(e - expected.begin());
  const std::string counts = expected.size() == actual.size()
                                 ? ""
                                 : " (expected " + std::to_string(expected.size()) +
                                       " values, got " + std::to_string(actual.size()) + ")";
  if (index < common)
    return "first difference at index " + std::to_string(index) + ": expected " +
           std::to_string(*e) + ", got " + std::to_string(*a) + counts;
  if (expected.size() > actual.size())
    return "first difference at index " + std::to_string(index) + ": expected " +
           std::to_string(expected[index]) + ", got nothing" + counts;
  if (actual.size() > expected.size())
    return "first difference at index " + std::to_string(index) + ": expected nothing, got " +
           std::to_string(actual[index]) + counts;
  return std::nullopt;
}

std::optional<std::string> first_set_difference(std::vector<uint64_t> expected,
                                                std::vector<uint64_t> actual) {
  // Sorting keeps duplicates, so the merge compares how often a value occurs as well as whether it
  // occurs.
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  // One merge finds the smallest value missing from `actual` and the smallest extra in it; a
  // value that appears more often in `actual` than in `expected` is extra too.
  std::optional<uint64_t> missing;
  std::optional<uint64_t> extra;
  bool repeated = false;
  size_t i = 0;
  size_t j = 0;
  while ((i < expected.size() || j < actual.size()) && !(missing && extra)) {
    // Equal heads cancel one for one. The next test asks whether `actual` is exhausted before it
    // reads actual[j].
    if (i < expected.size() && j < actual.size() && expected[i] == actual[j]) {
      ++i;
      ++j;
    } else if (j == actual.size() || (i < expected.size() && expected[i] < actual[j])) {
      if (!missing) missing = expected[i];
      ++i;
    } else {
      // {2, 3, 5, 7} against {2, 3, 3, 5}: the second 3 meets a 5, equals its left neighbour and
      // so counts as repeated; 7 is left over as missing.
      if (!extra) {
        extra = actual[j];
        repeated = j > 0 && actual[j - 1] == actual[j];
      }
      ++j;
    }
  }
  if (!missing && !extra) return std::nullopt;
  std::string text;
  if (missing) text = std::to_string(*missing) + " is missing";
  if (extra) {
    text += text.empty() ? "" : " and ";
    text += std::to_string(*extra) + (repeated ? " appears more than once" : " is extra");
  }
  return text + " (expected " + std::to_string(expected.size()) + " values, got " +
         std::to_string(actual.size()) + ")";
}

std::optional<std::string> count_difference(uint64_t expected, uint64_t actual) {
  if (expected == actual) return std::nullopt;
  return "expected the count " + std::to_string(expected) + ", got " + std::to_string(actual);
}

std::string disagreement(std::string_view pair, std::string_view form, int threads,
                         std::string_view reference, uint64_t bound, std::string_view difference) {
  return std::string(pair) + ": " + std::string(form) + " (" + std::to_string(threads) +
         (threads == 1 ? " thread" : " threads") + ") disagrees with " + std::string(reference) +
         " at bound " + std::to_string(bound) + ": " + std::string(difference);
}

}  // namespace parprimes::report
