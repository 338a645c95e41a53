// The table as GitHub-flavoured Markdown (--export-markdown): the rows, columns and notes of
// the terminal's table, with no width to keep to, so every column is there.
#include <algorithm>
#include <string>
#include <string_view>

#include "measure/stats.h"
#include "output/formats.h"
#include <parprimes/numbers.h>
#include <parprimes/text.h>

namespace parprimes::report {
namespace {

// Text as it is to show in a Markdown paragraph or table cell: controls escaped as in the
// messages, every character Markdown could act on (emphasis, links, HTML, code, the cell's
// |) behind a backslash.
std::string md(std::string_view text) {
  // Controls are escaped first and Markdown's characters second, so a backslash that the first
  // step adds is itself escaped and shows as text. For example, a_b|c becomes a\_b\|c, which keeps
  // the | from ending the cell.
  std::string out;
  for (const char c : text::escape_controls(text)) {
    if (std::string_view("\\`*_[]<>|~&#!").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A missing value gives "-", so the cell is never empty.
std::string optional_fixed(const std::optional<double>& value, int decimals) {
  return value ? text::fixed(*value, decimals) : "-";
}

// One table line. Its ten cells have to stay in the order of the heads and of the alignment line
// in write_pair_table. A row that was granted fewer threads than it asked for shows both counts,
// such as "6 of 8".
std::string row_line(const Row& row) {
  const std::string threads =
      row.threads_granted < row.threads
          ? std::to_string(row.threads_granted) + " of " + std::to_string(row.threads)
          : std::to_string(row.threads);
  // Only the form and the notes pass through md(). The baseline's \* and the bold FAILED are
  // Markdown already, and md() would escape them a second time and show the markup itself.
  const std::string cells[] = {md(row.form) + (row.baseline ? " \\*" : ""),
                               threads,
                               format_seconds(row.timing.median),
                               mean_and_deviation(row.timing),
                               min_to_max(row.timing),
                               optional_fixed(row.speedup, 2),
                               optional_fixed(row.efficiency, 2),
                               optional_fixed(row.serial_fraction, 3),
                               row.verified ? "ok" : "**FAILED**",
                               md(row_notes(row))};
  std::string line = "|";
  for (const std::string& cell : cells) line += " " + cell + " |";
  return line + "\n";
}

// One row that counts ranks is enough to head the column "ranks" for the whole pair.
void write_pair_table(std::ostream& out, const PairResult& pair) {
  const bool ranks =
      std::any_of(pair.rows.begin(), pair.rows.end(), [](const Row& r) { return r.ranks; });
  // The blank line after the heading sets the table apart, and the alignment line must have as
  // many entries as the head line or the block is not read as a table.
  out << "\n## " << md(pair.name) << " (bound " << short_count(pair.bound) << ")"
      << (pair.incomplete ? " INCOMPLETE: stopped before all its rows ran" : "") << "\n\n"
      << "| form | " << (ranks ? "ranks" : "threads")
      << " | median | mean ± σ | min - max | speed-up | effic. | serial | check | notes |\n"
      << "| :--- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | :--- | :--- |\n";
  for (const Row& row : pair.rows) out << row_line(row);
  // The line break in front leaves an empty line after the table; without it this text would be
  // taken as one more table row. The failures below need it for the same reason.
  if (!pair.check.empty()) out << "\ncheck: " << md(pair.check) << "\n";
  for (const std::string& f : pair.failures) out << "\n**FAILED:** " << md(f) << "\n";
}

}  // namespace

// Can be called before the run has ended: the pairs so far are written, then a remark that more
// will follow, then the summary of what there is.
void write_markdown(std::ostream& out, const Report& report) {
  const Machine& m = report.machine;
  out << "# parprimes speed-up report\n\n"
      << "- machine: " << md(m.cpu) << ", " << m.logical_cores << " logical cores\n"
      << "- build: " << md(m.compiler + ", " + m.build_type) << "\n"
      << "- timing: " << runs_per_row(report)
      << ", median wall time; speed-up = serial median / median (\\* marks the serial form); "
         "efficiency = speed-up / threads; serial = the Karp-Flatt serial fraction\n";
  for (const PairResult& pair : report.pairs) write_pair_table(out, pair);
  out << "\n";
  if (report.running) out << "Pairs are still to run: this file is rewritten after each.\n\n";
  const std::vector<std::string> lines = summary_lines(report);
  // An empty line between the summary's lines makes each a paragraph of its own. The first needs
  // none in front, since the output so far already ends in one.
  for (size_t i = 0; i < lines.size(); ++i) out << (i == 0 ? "" : "\n") << md(lines[i]) << "\n";
}

}  // namespace parprimes::report
