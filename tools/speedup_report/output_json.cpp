/*
 * Streams the report as one JSON object, with commas, brackets and nesting written by hand.
 * write_json puts out the machine and settings, then walks the pairs in order and hands each
 * measured row to write_row. Every string taken from the report goes through json_string, so
 * quotes and line breaks in it cannot end a token early, and each floating-point value goes
 * through number, alone or by way of optional_number.
 */
#include <cmath>
#include <cstdio>
#include <optional>

#include "output.h"

namespace parprimes::report {
namespace {

std::string number(double value) {
  // JSON has no token for infinity or NaN; printf would write inf or nan, which parsers reject.
  if (!std::isfinite(value)) return "null";
  char text[40];
  // Keeps nine significant digits without trailing zeros: 0.0123456789012 becomes 0.0123456789,
  // and 2.0 becomes 2.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string optional_number(const std::optional<double>& value) {
  return value ? number(*value) : "null";
}

const char* boolean(bool value) {
  return value ? "true" : "false";
}

// format must return a std::string, because the separator in front of it is a plain char pointer
// and two of those cannot be added. The values 1 and 2 give [1, 2]; an empty vector gives [].
template <class T, class F>
std::string array(const std::vector<T>& items, F&& format) {
  std::string text = "[";
  for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + format(items[i]);
  return text + "]";
}

// The caller sets last on the final row to leave out the comma, since JSON allows none before a
// closing bracket.
void write_row(std::ostream& out, const Row& row, bool last) {
  out << "        {\"series\": " << json_string(row.series)
      << ", \"form\": " << json_string(row.form) << ", \"baseline\": " << boolean(row.baseline)
      << ", \"threads\": " << row.threads << ",\n"
      << "         \"runs\": " << row.timing.seconds.size()
      << ", \"seconds\": " << array(row.timing.seconds, number) << ",\n"
      << "         \"median_seconds\": " << number(row.timing.median)
      << ", \"min_seconds\": " << number(row.timing.min)
      << ", \"max_seconds\": " << number(row.timing.max) << ",\n"
      << "         \"threads_granted\": " << row.threads_granted
      << ", \"contended\": " << boolean(row.contended)
      << ", \"others_cpu_seconds\": " << number(row.others_cpu_seconds) << ",\n"
      << "         \"speedup\": " << optional_number(row.speedup)
      << ", \"efficiency\": " << optional_number(row.efficiency)
      << ", \"serial_fraction\": " << optional_number(row.serial_fraction)
      << ", \"verified\": " << boolean(row.verified)
      << ", \"warnings\": " << array(row.warnings, json_string) << "}" << (last ? "\n" : ",\n");
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xc3 is negative and would pass the test for
    // values below 0x20; the unsigned copy keeps it out of the escapes.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
          out += escaped;
        } else {
          out += c;  // UTF-8 passes through unchanged
        }
    }
  }
  return out + "\"";
}

// The warmup_runs value is fixed text that matches the single untimed call in measure_row, so the
// two must change together.
void write_json(std::ostream& out, const Report& report) {
  const Machine& m = report.machine;
  out << "{\n"
      << "  \"schema_version\": " << kJsonSchemaVersion << ",\n"
      << "  \"tool\": \"speedup_report\",\n"
      << "  \"verified\": " << boolean(report.verified()) << ",\n"
      << "  \"machine\": {\"cpu\": " << json_string(m.cpu)
      << ", \"logical_cores\": " << m.logical_cores << ", \"compiler\": " << json_string(m.compiler)
      << ",\n              \"build_type\": " << json_string(m.build_type)
      << ", \"openmp_version\": " << json_string(m.openmp_version)
      << ", \"openmp_default_team\": " << m.openmp_default_team
      << ", \"openmp_limits\": " << array(m.openmp_limits, json_string)
      << ",\n              \"oracle\": " << json_string(m.oracle) << "},\n"
      << "  \"settings\": {\"threads\": "
      << array(report.threads, [](int t) { return std::to_string(t); })
      << ", \"repeat\": " << report.repeat
      << ", \"warmup_runs\": 1, \"quick\": " << boolean(report.quick) << "},\n"
      << "  \"pairs\": [\n";
  // With no pairs the loop writes nothing and the brackets close on an empty array, which is still
  // valid JSON.
  for (size_t p = 0; p < report.pairs.size(); ++p) {
    const PairResult& pair = report.pairs[p];
    out << "    {\"name\": " << json_string(pair.name) << ", \"bound\": " << pair.bound
        << ", \"check_bound\": " << pair.check_bound
        << ", \"verified\": " << boolean(pair.verified()) << ",\n"
        << "     \"check\": " << json_string(pair.check) << ",\n"
        << "     \"failures\": " << array(pair.failures, json_string) << ",\n"
        << "     \"rows\": [\n";
    for (size_t r = 0; r < pair.rows.size(); ++r)
      write_row(out, pair.rows[r], r + 1 == pair.rows.size());
    out << "     ]}" << (p + 1 == report.pairs.size() ? "\n" : ",\n");
  }
  out << "  ]\n}\n";
}

}  // namespace parprimes::report
