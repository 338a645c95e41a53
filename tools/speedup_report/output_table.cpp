/*
 * Prints the report as plain text for a reader. write_table writes the header, then for each pair
 * a heading line, its rows, the check text and any failures, and ends with the overall verdict.
 * Rows are built from cells padded to fixed widths, while prose of unknown length is broken into
 * lines by wrapped.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "numbers.h"
#include "output.h"

namespace parprimes::report {
namespace {

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Pads but never cuts: a text longer than width stays whole and pushes the later columns to the
// right. The width counts bytes, so a multi-byte UTF-8 character takes more than one place.
std::string left(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string right(std::string s, size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

// `text` in lines of at most `width` characters, broken at blanks (a longer word keeps a line
// of its own); the first line starts with `first`, the others with `indent`.
std::string wrapped(std::string_view text, std::string_view first, std::string_view indent,
                    size_t width = 100) {
  std::string out(first);
  // Offset in out where the current line begins; the prefix or indent therefore counts towards
  // width.
  size_t line_start = 0;
  bool line_empty = true;
  size_t i = 0;
  while (i <= text.size()) {
    // After the last blank, find gives npos and min turns it into the text's end; i then becomes
    // size + 1, which ends the loop.
    const size_t blank = std::min(text.find(' ', i), text.size());
    const std::string_view word = text.substr(i, blank - i);
    i = blank + 1;
    // Leading, trailing and repeated blanks yield empty words, so they collapse instead of being
    // copied.
    if (word.empty()) continue;
    // The 1 is the blank before the word. At width 100, a line of 95 characters still takes a word
    // of 4 (95 + 1 + 4 = 100), but a word of 5 moves to the next line.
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

// "38.1 - 42.7 ms"; the unit is written once when both ends share it.
std::string spread(const Timing& t) {
  // Both texts need a blank before the unit, because substr throws when given npos. With 38.1 ms
  // and 42.7 ms the tails are equal and the low end is cut to 38.1; with differing units both stay
  // whole.
  std::string low = format_seconds(t.min);
  const std::string high = format_seconds(t.max);
  const size_t unit = low.find(' ');
  if (low.substr(unit) == high.substr(high.find(' '))) low.resize(unit);
  return low + " - " + high;
}

std::string notes(const Row& row) {
  std::string text;
  if (!row.comparable) text = "no serial form";
  // The separator depends on text being empty, not on the index, so the first warning also gets
  // one when it follows the note above.
  for (const std::string& w : row.warnings) text += (text.empty() ? "" : "; ") + w;
  return text;
}

// A row without a speed-up or efficiency shows a dash, which keeps its columns in place.
void write_row(std::ostream& out, const Row& row) {
  const std::string form = row.form + (row.baseline ? " [serial]" : "");
  const std::string note = notes(row);
  out << "  " << left(form, 34) << right(std::to_string(row.threads), 7) << "  "
      << right(format_seconds(row.timing.median), 10) << "  " << right(spread(row.timing), 18)
      << "  " << right(row.speedup ? fixed(*row.speedup, 2) : "-", 8) << "  "
      << right(row.efficiency ? fixed(*row.efficiency, 2) : "-", 6) << "  "
      << (row.verified ? (note.empty() ? "ok" : "ok    ") : "FAILED") << note << '\n';
}

}  // namespace

void write_table(std::ostream& out, const Report& report) {
  const Machine& m = report.machine;
  out << "parprimes speed-up report\n"
      << "  machine  " << m.cpu << ", " << m.logical_cores << " logical cores\n"
      << "  build    " << m.compiler << ", " << m.build_type << "\n"
      << "  OpenMP   " << m.openmp_version << ", default team of " << m.openmp_default_team
      << (m.openmp_default_team == 1 ? " thread\n" : " threads\n") << "  timing   1 warm-up and "
      << report.repeat
      << " timed runs per row, median wall time; speed-up = serial median / median,\n"
      << "           efficiency = speed-up / threads; noisy: max - min above "
      << static_cast<int>(kNoisySpread * 100) << "% of the median;\n"
      << "           short: a median below what its clock times well\n"
      << wrapped("every parallel result against its serial form; counts against " + m.oracle,
                 "  checks   ", "           ");
  for (const PairResult& pair : report.pairs) {
    out << "\n" << pair.name << " (bound " << short_count(pair.bound) << ")\n";
    // These widths and the gaps between them repeat those in write_row; changing one side alone
    // moves the headings off their columns.
    out << "  " << left("form", 34) << right("threads", 7) << "  " << right("median", 10) << "  "
        << right("min - max", 18) << "  " << right("speed-up", 8) << "  " << right("effic.", 6)
        << "  check notes\n";
    for (const Row& row : pair.rows) write_row(out, row);
    out << wrapped(pair.check, "  check: ", "    ");
    for (const std::string& f : pair.failures) out << wrapped(f, "  FAILED: ", "    ");
  }
  out << "\n"
      << (report.verified() ? "All results verified.\n"
                            : "VERIFICATION FAILED: see the FAILED lines above.\n");
}

}  // namespace parprimes::report
