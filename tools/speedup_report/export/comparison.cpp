/*
 * Compares two saved speedup_report JSON texts row by row and prints the outcome as a table. load
 * checks each text first, so the later code can read pairs, rows and run times without testing for
 * them again. compare_reports then refuses reports from different machines or with different
 * bounds for a shared pair, matches rows by RowKey and gives each matched row a verdict. Problems
 * come back as message strings in the variant, not as a Comparison. write_comparison only formats
 * a finished Comparison.
 */
#include "comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "mann_whitney.h"
#include "printable.h"
#include "report.h"
#include "stats.h"

namespace parprimes::report {
namespace {

using Json = nlohmann::ordered_json;

// A row's identity across reports.
using RowKey = std::tuple<std::string, std::string, std::string, std::string, int>;

// An empty `error` means `doc` passed all of load's checks; otherwise `doc` must not be used.
struct Loaded {
  Json doc;
  std::string error;
};

std::string named(const std::string& name) {
  return printable(name);
}

Loaded load(const std::string& text, const std::string& name) {
  Loaded r;
  // With exceptions turned off, bad JSON yields a discarded value, which the next test catches
  // before any key is looked up.
  r.doc = Json::parse(text, nullptr, false);
  if (r.doc.is_discarded() || !r.doc.is_object() || r.doc.value("tool", "") != "speedup_report" ||
      !r.doc.contains("pairs") || !r.doc["pairs"].is_array() || !r.doc.contains("machine") ||
      !r.doc["machine"].is_object()) {
    r.error = named(name) + " is not a speedup_report JSON report";
    return r;
  }
  // On this non-const document a missing key is inserted as null, which is no integer, so the
  // schema counts as 0.
  const Json& version = r.doc["schema_version"];
  const int schema = version.is_number_integer() ? version.get<int>() : 0;
  // Row faults only clear this flag and the loop goes on, because a malformed pair further down
  // returns at once with its own message.
  bool runs = schema >= kFirstComparableSchema;
  for (const Json& pair : r.doc["pairs"]) {
    if (!pair.is_object() || !pair.contains("rows") || !pair["rows"].is_array() ||
        !pair.contains("name") || !pair["name"].is_string() || !pair.contains("bound")) {
      r.error = named(name) +
                " is not a speedup_report JSON report (a pair without name, "
                "bound or rows)";
      return r;
    }
    for (const Json& row : pair["rows"]) {
      // find also gives end() for a row that is not an object, so such a row is turned down here
      // too.
      const auto list = row.find("runs_seconds");
      if (list == row.end() || !list->is_array()) {
        runs = false;
        continue;
      }
      for (const Json& v : *list)
        if (!v.is_number()) runs = false;
      if (!row.contains("series") || !row.contains("form") ||
          !(row.contains("threads") || row.contains("ranks")))
        runs = false;
    }
  }
  if (!runs)
    r.error = named(name) + " has no comparable runs_seconds in its rows (schema_version " +
              std::to_string(schema) + "; reports from schema_version " +
              std::to_string(kFirstComparableSchema) + " on can be compared): time it again";
  return r;
}

// The count's kind is part of the key, so a row for 2 ranks never matches one for 2 threads. When
// a row has both fields, ranks wins.
RowKey key_of(const std::string& pair, const Json& row) {
  const bool ranks = row.contains("ranks");
  return {pair, row.value("series", ""), row.value("form", ""), ranks ? "ranks" : "threads",
          row.value(ranks ? "ranks" : "threads", 0)};
}

std::vector<double> runs_of(const Json& row) {
  std::vector<double> runs;
  for (const Json& v : row["runs_seconds"]) runs.push_back(v.get<double>());
  return runs;
}

// A missing or non-numeric speedup, such as null, gives nothing, and the table then shows "-".
std::optional<double> speedup_of(const Json& row) {
  const auto s = row.find("speedup");
  if (s == row.end() || !s->is_number()) return std::nullopt;
  return s->get<double>();
}

std::string machine_words(const Json& machine) {
  std::string words = "'";
  words += printable(machine.value("cpu", ""));
  words += "' with ";
  words += std::to_string(machine.value("logical_cores", 0));
  words += " logical cores";
  return words;
}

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

// Writes text wrapped at blanks to `width`, lines after the first indented by two.
void write_wrapped(std::ostream& out, const std::string& text, size_t width) {
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    // After the last blank find returns npos, and min turns that into the text's end, so the last
    // word is taken like the others.
    const size_t blank = std::min(text.find(' ', i), text.size());
    const std::string word = text.substr(i, blank - i);
    // At width 10, "aaaa bbbb cccc" breaks before the third word: 9 + 1 + 4 is 14, so "  cccc"
    // starts a new line. A word longer than the width is kept whole.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out << line << '\n';
      line.assign(2, ' ');
      line += word;
    } else {
      line += (line.empty() ? "" : " ") + word;
    }
    i = blank + 1;
  }
  out << line << '\n';
}

}  // namespace

const char* verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::faster:
      return "faster";
    case Verdict::slower:
      return "slower";
    case Verdict::same:
      break;
  }
  return "same";
}

// Runs the same checks compare_reports applies to each text on its own; an empty result means the
// report can be compared.
std::string comparable_report(const std::string& text, const std::string& name) {
  return load(text, name).error;
}

std::variant<Comparison, std::string> compare_reports(const std::string& old_text,
                                                      const std::string& old_name,
                                                      const std::string& new_text,
                                                      const std::string& new_name) {
  const Loaded old_report = load(old_text, old_name);
  if (!old_report.error.empty()) return old_report.error;
  const Loaded new_report = load(new_text, new_name);
  if (!new_report.error.empty()) return new_report.error;
  const Json& old_machine = old_report.doc["machine"];
  const Json& new_machine = new_report.doc["machine"];
  // A field missing from both reports reads as the same default and so counts as equal.
  if (old_machine.value("cpu", "") != new_machine.value("cpu", "") ||
      old_machine.value("logical_cores", 0) != new_machine.value("logical_cores", 0))
    return named(old_name) + " and " + named(new_name) +
           " come from different machines: " + machine_words(old_machine) + " and " +
           machine_words(new_machine);

  // Both maps point into old_report.doc, which is const and outlives them, so the pointers stay
  // valid through the matching below.
  std::map<std::string, const Json*> old_pairs;
  std::map<RowKey, const Json*> old_rows;
  for (const Json& pair : old_report.doc["pairs"]) {
    const std::string name = pair["name"].get<std::string>();
    old_pairs[name] = &pair;
    for (const Json& row : pair["rows"]) old_rows[key_of(name, row)] = &row;
  }
  for (const Json& pair : new_report.doc["pairs"]) {
    const std::string name = pair["name"].get<std::string>();
    const auto old_pair = old_pairs.find(name);
    // Times at different bounds measure different work, so one mismatch refuses the whole
    // comparison. A pair found in only one report has nothing to disagree with and passes.
    if (old_pair != old_pairs.end() && (*old_pair->second)["bound"] != pair["bound"])
      return named(old_name) + " and " + named(new_name) + " time the pair " + printable(name) +
             " at different bounds: " + (*old_pair->second)["bound"].dump() + " and " +
             pair["bound"].dump();
  }

  Comparison c;
  c.old_name = old_name;
  c.new_name = new_name;
  size_t matched = 0;
  for (const Json& pair : new_report.doc["pairs"]) {
    const std::string name = pair["name"].get<std::string>();
    for (const Json& row : pair["rows"]) {
      const RowKey key = key_of(name, row);
      const auto old_row = old_rows.find(key);
      if (old_row == old_rows.end()) {
        ++c.only_new;
        continue;
      }
      ++matched;
      ComparedRow r;
      std::tie(r.pair, r.series, r.form, r.count_name, r.count) = key;
      const std::vector<double> before = runs_of(*old_row->second);
      const std::vector<double> after = runs_of(row);
      // An empty runs_seconds list passes load, so summarize is called only when there are runs.
      if (!before.empty()) r.old_median = summarize(before).median;
      if (!after.empty()) r.new_median = summarize(after).median;
      // The relative change in time: medians of 2.0 s and then 1.5 s give -0.25. An old median of
      // 0 gives 0 instead of a division by zero.
      r.change = r.old_median > 0 ? r.new_median / r.old_median - 1 : 0;
      r.old_speedup = speedup_of(*old_row->second);
      r.new_speedup = speedup_of(row);
      r.p = mann_whitney_p(before, after);
      // Both conditions must hold: a small p alone can come from a tiny but steady shift, and a
      // big change alone from noise. Less time is a negative change, hence faster.
      if (r.p < kSignificance && std::abs(r.change) > kNoticeableChange)
        r.verdict = r.change < 0 ? Verdict::faster : Verdict::slower;
      (r.verdict == Verdict::faster   ? c.faster
       : r.verdict == Verdict::slower ? c.slower
                                      : c.same) += 1;
      // Peer rows are counted here on top of their faster or slower count, for the closing note in
      // write_comparison.
      if (r.series == kPeerSeries && r.verdict != Verdict::same) ++c.peer_moved;
      c.rows.push_back(std::move(r));
    }
  }
  // Each match stands for one old row: 10 old rows with 8 matched leave 2 that are only in the old
  // report.
  c.only_old = static_cast<int>(old_rows.size() - matched);
  return c;
}

std::string comparison_summary(const Comparison& c) {
  return std::to_string(c.faster) + " faster, " + std::to_string(c.slower) + " slower, " +
         std::to_string(c.same) + " same; rows only in old: " + std::to_string(c.only_old) +
         ", only in new: " + std::to_string(c.only_new);
}

void write_comparison(std::ostream& out, const Comparison& c, size_t width) {
  // Each name on a line of its own: a long path is then the only word past the width.
  out << "Old report: " << printable(c.old_name) << "\nNew report: " << printable(c.new_name)
      << "\n";
  // Each row: its title on a line, then the numbers under the header's columns.
  out << "  " << right("old", 10) << "  " << right("new", 10) << "  " << right("change", 7) << "  "
      << left("speed-up", 13) << "  " << right("p", 6) << "  verdict\n";
  for (const ComparedRow& r : c.rows) {
    // For a count of 1 the last letter of the count's name is dropped: "1 thread", but "2
    // threads".
    std::string title =
        r.pair + ": " + r.form + " (" + std::to_string(r.count) + " " +
        (r.count == 1 ? r.count_name.substr(0, r.count_name.size() - 1) : r.count_name) + ")";
    // Escaping can lengthen the text, so it comes before the width is measured. The line break
    // added below must come after it, or it would be escaped as well.
    title = printable(title);
    if (title.size() > width) {
      // A title wider than the table: cut at a blank where one fits, the rest indented.
      const size_t blank = title.rfind(' ', width);
      // The blank lies at index `width` or before, so the first part fits. Without a usable blank
      // the title stays on one long line.
      if (blank != std::string::npos && blank > 0)
        title = title.substr(0, blank) + "\n    " + title.substr(blank + 1);
    }
    const std::string speedup = r.old_speedup && r.new_speedup
                                    ? fixed(*r.old_speedup, 2) + " -> " + fixed(*r.new_speedup, 2)
                                    : "-";
    // A negative number brings its own sign and only the others get a plus: 0.052 becomes "+5.2%",
    // -0.25 becomes "-25.0%".
    std::string change = fixed(r.change * 100, 1);
    if (r.change >= 0) change.insert(change.begin(), '+');
    change += '%';
    // The column widths 10, 10, 7, 13 and 6 repeat those of the header; change both together or
    // the columns no longer line up.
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
