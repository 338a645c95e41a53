#include "output/comparison_table.h"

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

void write_comparison(std::ostream& out, const Comparison& c, size_t width) {
  // Each name on a line of its own: a long path is then the only word past the width.
  out << "Old report: " << escape_controls(c.old_name)
      << "\nNew report: " << escape_controls(c.new_name) << "\n";
  // Each row: its title on a line, then the numbers under the header's columns.
  out << "  " << pad_left("old", 10) << "  " << pad_left("new", 10) << "  " << pad_left("change", 7)
      << "  " << pad_right("speed-up", 13) << "  " << pad_left("p", 6) << "  verdict\n";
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
    std::string change = fixed(r.change * 100, 1);
    if (r.change >= 0) change.insert(change.begin(), '+');
    change += '%';
    out << title << "\n  " << pad_left(format_seconds(r.old_median), 10) << "  "
        << pad_left(format_seconds(r.new_median), 10) << "  " << pad_left(change, 7) << "  "
        << pad_right(speedup, 13) << "  " << pad_left(fixed(r.p, 4), 6) << "  "
        << verdict_name(r.verdict) << "\n";
  }
  out << wrap("Compared: " + comparison_summary(c) + ".", width, "", "  ");
  if (c.peer_moved > 0)
    out << wrap("Note: " + std::to_string(c.peer_moved) +
                    " of the peer's rows (primesieve, the same code in both reports) moved "
                    "too: the machine ran at another speed, so the other verdicts may be "
                    "the machine's; time both again on a quiet machine.",
                width, "", "  ");
}

}  // namespace parprimes::report
