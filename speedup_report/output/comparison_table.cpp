#include "output/comparison_table.h"

#include <cmath>

#include "measure/stats.h"
#include <parprimes/text.h>

namespace parprimes::report {

using text::escape_controls;

namespace {

using text::fixed;
using text::pad_left;
using text::pad_right;
using text::wrap;

}  // namespace

std::string signed_percent(double share) {
  std::string text = fixed(share * 100, 1);
  if (share >= 0) text.insert(text.begin(), '+');
  return text;
}

std::string change_interval(const ComparedRow& r) {
  if (!std::isfinite(r.estimate_low) || !std::isfinite(r.estimate_high)) return "[too few runs]";
  // Appended a piece at a time: GCC 12 warns of an overlap (-Wrestrict, a false positive)
  // in "literal" + std::string.
  std::string text = "[";
  return text.append(signed_percent(r.estimate_low))
      .append(", ")
      .append(signed_percent(r.estimate_high))
      .append("]");
}

void write_comparison(std::ostream& out, const Comparison& c, size_t width) {
  // Each name on a line of its own: a long path is then the only word past the width.
  out << "Old report: " << escape_controls(c.old_name)
      << "\nNew report: " << escape_controls(c.new_name) << "\n";
  out << wrap(contended_line(c), width, "", "  ");
  // Each row: its title on a line, then the numbers under the header's columns.
  out << "  " << pad_left("old", 10) << "  " << pad_left("new", 10) << "  "
      << pad_right(pad_left("change", 7) + " [95% interval]", 23) << "  "
      << pad_right("speed-up", 12) << "  " << pad_left("p", 6) << "  verdict\n";
  for (const ComparedRow& r : c.rows) {
    std::string title =
        r.pair + ": " + r.form + " (" + std::to_string(r.count) + " " +
        (r.count == 1 ? r.count_name.substr(0, r.count_name.size() - 1) : r.count_name) + ")";
    title = escape_controls(title);
    if (title.size() > width) {
      // A title wider than the table: cut at a blank where one fits, the rest indented.
      const size_t blank = title.rfind(' ', width);
      if (blank != std::string::npos && blank > 0)
        title = title.substr(0, blank) + "\n    " + title.substr(blank + 1);
    }
    if (r.verdict == Verdict::not_comparable) {
      // No numbers to show: the verdict and its reason on the line they would take.
      out << title << '\n';
      out << wrap(verdict_text(r), width, "  ", "    ");
      continue;
    }
    const std::string speedup = r.old_speedup && r.new_speedup
                                    ? fixed(*r.old_speedup, 2) + " -> " + fixed(*r.new_speedup, 2)
                                    : "-";
    out << title << "\n  " << pad_left(format_seconds(r.old_median), 10) << "  "
        << pad_left(format_seconds(r.new_median), 10) << "  "
        << pad_left(signed_percent(r.estimate) + "%", 7) << " " << pad_right(change_interval(r), 15)
        << "  " << pad_right(speedup, 12) << "  " << pad_left(fixed(r.p, 4), 6) << "  "
        << verdict_name(r.verdict) << "\n";
  }
  out << wrap("Compared: " + comparison_summary(c) + ".", width, "", "  ");
  out << wrap(verdict_rule(), width, "", "  ");
  if (c.peer_moved > 0)
    out << wrap("Note: " + std::to_string(c.peer_moved) +
                    " of the peer's rows (primesieve, the same code in both reports) moved "
                    "too: the machine ran at another speed, so the other verdicts may be "
                    "the machine's; time both again on a quiet machine.",
                width, "", "  ");
}

}  // namespace parprimes::report
