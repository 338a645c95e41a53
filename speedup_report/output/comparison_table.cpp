#include "output/comparison_table.h"

#include <algorithm>
#include <cstdio>

#include "measure/stats.h"
#include "model/printable.h"

namespace parprimes::report {
namespace {

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string right(std::string s, size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string left(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Writes text wrapped at blanks to `width`, its first line indented by `indent` and the
// lines after it by two more.
void write_wrapped(std::ostream& out, const std::string& text, size_t width, size_t indent = 0) {
  std::string line(indent, ' ');
  size_t i = 0;
  while (i < text.size()) {
    const size_t blank = std::min(text.find(' ', i), text.size());
    const std::string word = text.substr(i, blank - i);
    if (line.size() > indent && line.size() + 1 + word.size() > width) {
      out << line << '\n';
      line.assign(indent + 2, ' ');
      line += word;
    } else {
      line += (line.size() > indent ? " " : "") + word;
    }
    i = blank + 1;
  }
  out << line << '\n';
}

}  // namespace

void write_comparison(std::ostream& out, const Comparison& c, size_t width) {
  // Each name on a line of its own: a long path is then the only word past the width.
  out << "Old report: " << printable(c.old_name) << "\nNew report: " << printable(c.new_name)
      << "\n";
  // Each row: its title on a line, then the numbers under the header's columns.
  out << "  " << right("old", 10) << "  " << right("new", 10) << "  " << right("change", 7) << "  "
      << left("speed-up", 13) << "  " << right("p", 6) << "  verdict\n";
  for (const ComparedRow& r : c.rows) {
    std::string title =
        r.pair + ": " + r.form + " (" + std::to_string(r.count) + " " +
        (r.count == 1 ? r.count_name.substr(0, r.count_name.size() - 1) : r.count_name) + ")";
    title = printable(title);
    if (title.size() > width) {
      // A title wider than the table: cut at a blank where one fits, the rest indented.
      const size_t blank = title.rfind(' ', width);
      if (blank != std::string::npos && blank > 0)
        title = title.substr(0, blank) + "\n    " + title.substr(blank + 1);
    }
    if (r.verdict == Verdict::not_comparable) {
      // No numbers to show: the verdict and its reason on the line they would take.
      out << title << '\n';
      write_wrapped(out, verdict_text(r), width, 2);
      continue;
    }
    const std::string speedup = r.old_speedup && r.new_speedup
                                    ? fixed(*r.old_speedup, 2) + " -> " + fixed(*r.new_speedup, 2)
                                    : "-";
    std::string change = fixed(r.change * 100, 1);
    if (r.change >= 0) change.insert(change.begin(), '+');
    change += '%';
    out << title << "\n  " << right(format_seconds(r.old_median), 10) << "  "
        << right(format_seconds(r.new_median), 10) << "  " << right(change, 7) << "  "
        << left(speedup, 13) << "  " << right(fixed(r.p, 4), 6) << "  " << verdict_name(r.verdict)
        << "\n";
  }
  write_wrapped(out, "Compared: " + comparison_summary(c) + ".", width);
  if (c.peer_moved > 0)
    write_wrapped(out,
                  "Note: " + std::to_string(c.peer_moved) +
                      " of the peer's rows (primesieve, the same code in both reports) moved "
                      "too: the machine ran at another speed, so the other verdicts may be "
                      "the machine's; time both again on a quiet machine.",
                  width);
}

}  // namespace parprimes::report
