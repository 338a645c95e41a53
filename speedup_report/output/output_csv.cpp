/*
 * Writes the report as CSV, a header and then one line per row, repeating the pair's name and
 * bound on each so that a line can be read alone. Free text passes through a quoting helper, and a
 * value that is absent becomes an empty field.
 */
#include <cstdio>

#include "output/formats.h"

namespace parprimes::report {
namespace {

// Quotes a field when it holds a separator, a quote or a line break.
std::string field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  // Quotes inside the field are doubled: a "b", c becomes "a ""b"", c".
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Nine significant digits, so 0.0123456789012 is written 0.0123456789; the longest such result
// fits the buffer easily.
std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string optional_number(const std::optional<double>& value) {
  return value ? number(*value) : "";
}

}  // namespace

// The names in the header and the values streamed below are matched by position only, so a column
// has to be added at the same place in both.
void write_csv(std::ostream& out, const Report& report) {
  out << "pair,series,form,baseline,threads,bound,runs,median_seconds,min_seconds,max_seconds,"
         "speedup,efficiency,verified,warnings,threads_granted,serial_fraction,contended,"
         "others_cpu_seconds,mean_seconds,stddev_seconds,count_unit,runs_planned,partial\n";
  for (const PairResult& pair : report.pairs) {
    for (const Row& row : pair.rows) {
      std::string warnings;
      // Several warnings share one field, separated by "; ". The deviation is left empty for fewer
      // than two runs.
      for (const std::string& w : row.warnings) warnings += (warnings.empty() ? "" : "; ") + w;
      out << field(pair.name) << ',' << field(row.series) << ',' << field(row.form) << ','
          << (row.baseline ? "true" : "false") << ',' << row.threads << ',' << pair.bound << ','
          << row.timing.seconds.size() << ',' << number(row.timing.median) << ','
          << number(row.timing.min) << ',' << number(row.timing.max) << ','
          << optional_number(row.speedup) << ',' << optional_number(row.efficiency) << ','
          << (row.verified ? "true" : "false") << ',' << field(warnings) << ','
          << row.threads_granted << ',' << optional_number(row.serial_fraction) << ','
          << (row.contended ? "true" : "false") << ',' << number(row.others_cpu_seconds) << ','
          << number(row.timing.mean) << ','
          << (row.timing.seconds.size() > 1 ? number(row.timing.stddev) : "") << ','
          << (row.ranks ? "ranks" : "threads") << ',' << row.runs_planned << ','
          << (row.partial() ? "true" : "false") << '\n';
    }
  }
}

}  // namespace parprimes::report
