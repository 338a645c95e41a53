#include "compare/comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <tuple>

#include "measure/hodges_lehmann.h"
#include "measure/mann_whitney.h"
#include "measure/stats.h"
#include "model/json_schema.h"
#include "model/report.h"
#include <parprimes/text.h>

namespace parprimes::report {

using text::escape_controls;

namespace {

using Json = nlohmann::ordered_json;

// A row's identity across reports.
using RowKey = std::tuple<std::string, std::string, std::string, std::string, int>;

// What the comparison reads of a saved report, every field checked on the way in.
struct SavedRow {
  RowKey key;
  std::vector<double> runs;  ///< a null run (the writer's non-finite time) as NaN
  bool verified = true;      ///< a report without the field says nothing against the row
  bool contended = false;    ///< other programs' load during its runs; missing: none known
  bool partial = false;      ///< a signal stopped it before all its runs; missing: it was not
  std::optional<uint64_t> runs_planned;  ///< the timed runs asked for, where the report says
  std::optional<double> speedup;
};

struct SavedPair {
  std::string name;
  uint64_t bound = 0;
  std::vector<SavedRow> rows;
};

struct SavedReport {
  std::string cpu;
  uint64_t logical_cores = 0;
  std::vector<SavedPair> pairs;
};

// A report that cannot be read: the whole message, or, for a damaged field, what is wrong
// with it ("machine.cpu is null, not a string"), said after the report's name.
struct Unreadable {
  std::string message;
  bool damaged = true;
};

std::string named(const std::string& name) {
  return escape_controls(name);
}

// A field's JSON path: "pairs[0].rows[1].threads".
std::string member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string element(const std::string& path, size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// A value's kind as a message names it: the value itself when it is short.
std::string kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::boolean:
      return value.dump();
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

[[noreturn]] void damaged(const std::string& path, const std::string& what) {
  throw Unreadable{path + " " + what};
}

// The checked accessors: each returns the field of `object` (an object) named `key`, at
// `path`, or throws Unreadable naming it when it is missing or of another kind.
const Json& field(const Json& object, const std::string& path, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end()) damaged(member(path, key), "is missing");
  return *found;
}

const Json& object_at(const Json& object, const std::string& path, std::string_view key) {
  const Json& value = field(object, path, key);
  if (!value.is_object()) damaged(member(path, key), "is " + kind_of(value) + ", not an object");
  return value;
}

const Json& list_at(const Json& object, const std::string& path, std::string_view key) {
  const Json& value = field(object, path, key);
  if (!value.is_array()) damaged(member(path, key), "is " + kind_of(value) + ", not a list");
  return value;
}

std::string text_at(const Json& object, const std::string& path, std::string_view key) {
  const Json& value = field(object, path, key);
  if (!value.is_string()) damaged(member(path, key), "is " + kind_of(value) + ", not a string");
  return value.get<std::string>();
}

// A whole number in [least, most]; 2.0 is not one (the writer writes counts without a point).
uint64_t whole_at(const Json& object, const std::string& path, std::string_view key, uint64_t least,
                  uint64_t most) {
  const Json& value = field(object, path, key);
  const std::string at = member(path, key);
  if (value.is_number_float()) damaged(at, "is " + value.dump() + ", not a whole number");
  if (!value.is_number_integer()) damaged(at, "is " + kind_of(value) + ", not a whole number");
  const bool in_range =
      value.is_number_unsigned() && value.get<uint64_t>() >= least && value.get<uint64_t>() <= most;
  if (!in_range)
    damaged(at, "is " + value.dump() + ", not a whole number from " + std::to_string(least) +
                    " to " + std::to_string(most));
  return value.get<uint64_t>();
}

// An optional number: nullopt when missing or null.
std::optional<double> number_at(const Json& object, const std::string& path, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_number()) damaged(member(path, key), "is " + kind_of(*found) + ", not a number");
  return found->get<double>();
}

// An optional true or false: `otherwise` when missing.
bool flag_at(const Json& object, const std::string& path, std::string_view key, bool otherwise) {
  const auto found = object.find(key);
  if (found == object.end()) return otherwise;
  if (!found->is_boolean())
    damaged(member(path, key), "is " + kind_of(*found) + ", not true or false");
  return found->get<bool>();
}

constexpr uint64_t kMostInt = static_cast<uint64_t>(std::numeric_limits<int>::max());

SavedRow read_row(const Json& row, const std::string& pair, const std::string& path) {
  if (!row.is_object()) damaged(path, "is " + kind_of(row) + ", not an object");
  SavedRow r;
  // The distributed pair's MPI rows count ranks, every other row threads.
  const bool ranks = row.contains("ranks");
  const char* count = ranks ? "ranks" : "threads";
  r.key = {pair, text_at(row, path, "series"), text_at(row, path, "form"), count,
           static_cast<int>(whole_at(row, path, count, 1, kMostInt))};
  const std::string runs_path = member(path, "runs_seconds");
  const Json& runs = list_at(row, path, "runs_seconds");
  for (size_t i = 0; i < runs.size(); ++i) {
    const Json& run = runs[i];
    if (run.is_null())
      r.runs.push_back(std::numeric_limits<double>::quiet_NaN());
    else if (run.is_number())
      r.runs.push_back(run.get<double>());
    else
      damaged(element(runs_path, i), "is " + kind_of(run) + ", not a number");
  }
  r.verified = flag_at(row, path, "verified", true);
  r.contended = flag_at(row, path, "contended", false);
  r.partial = flag_at(row, path, "partial", false);
  if (row.contains("runs_planned"))
    r.runs_planned = whole_at(row, path, "runs_planned", 0, kMostInt);
  r.speedup = number_at(row, path, "speedup");
  return r;
}

SavedReport read_report(const Json& doc) {
  SavedReport report;
  const Json& machine = object_at(doc, "", "machine");
  report.cpu = text_at(machine, "machine", "cpu");
  report.logical_cores = whole_at(machine, "machine", "logical_cores", 0, kMostInt);
  const Json& pairs = list_at(doc, "", "pairs");
  std::map<std::string, uint64_t> bounds;
  for (size_t k = 0; k < pairs.size(); ++k) {
    const Json& pair = pairs[k];
    const std::string path = element("pairs", k);
    if (!pair.is_object()) damaged(path, "is " + kind_of(pair) + ", not an object");
    SavedPair& p = report.pairs.emplace_back();
    p.name = text_at(pair, path, "name");
    p.bound = whole_at(pair, path, "bound", 0, std::numeric_limits<uint64_t>::max());
    if (const auto [at, first] = bounds.emplace(p.name, p.bound); !first && at->second != p.bound)
      damaged(path, "repeats the pair " + escape_controls(p.name) + " with another bound, " +
                        std::to_string(p.bound));
    const Json& rows = list_at(pair, path, "rows");
    for (size_t i = 0; i < rows.size(); ++i)
      p.rows.push_back(read_row(rows[i], p.name, element(member(path, "rows"), i)));
  }
  return report;
}

// The report in `text`, or why it cannot be compared (a message naming it).
std::variant<SavedReport, std::string> load(const std::string& text, const std::string& name) {
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("tool") ||
      doc.at("tool") != "speedup_report")
    return named(name) + " is not a speedup_report JSON report";
  try {
    const uint64_t schema = whole_at(doc, "", "schema_version", 0, kMostInt);
    if (schema > kJsonSchemaVersion)
      throw Unreadable{" was written by a newer speedup_report (schema_version " +
                           std::to_string(schema) + "; this one reads up to " +
                           std::to_string(kJsonSchemaVersion) + ")",
                       false};
    if (schema < kFirstComparableSchema)
      throw Unreadable{" has no comparable runs_seconds in its rows (schema_version " +
                           std::to_string(schema) + "; reports from schema_version " +
                           std::to_string(kFirstComparableSchema) +
                           " on can be compared): time it again",
                       false};
    return read_report(doc);
  } catch (const Unreadable& e) {
    return named(name) + (e.damaged ? " is a damaged speedup_report JSON report: " : "") +
           e.message;
  }
}

std::string machine_words(const SavedReport& report) {
  return "'" + escape_controls(report.cpu) + "' with " + std::to_string(report.logical_cores) +
         " logical cores";
}

// A row key's first row in a report, and how many rows of that report have the key.
struct Listed {
  const SavedRow* row = nullptr;
  int copies = 0;
};

// Why a row's runs in the report named `name` cannot be judged; empty when they can.
std::string row_unfit(const Listed& listed, const std::string& name) {
  std::vector<std::string> why;
  if (listed.copies > 1) why.push_back("duplicated in " + name);
  if (listed.row->contended) why.push_back("contended in " + name);
  if (!listed.row->verified) why.push_back("unverified in " + name);
  const std::vector<double>& runs = listed.row->runs;
  if (listed.row->partial) {
    // Stopped by a signal after some of its runs: its own report gave it no speed-up, and a
    // verdict would rest on fewer runs than were asked for.
    const std::optional<uint64_t> planned = listed.row->runs_planned;
    why.push_back("partial in " + name + ": " + std::to_string(runs.size()) +
                  (planned && *planned > runs.size() ? " of " + std::to_string(*planned) : "") +
                  " runs");
  }
  if (runs.empty()) why.push_back("no runs in " + name);
  for (const double run : runs) {
    if (std::isnan(run)) {
      why.push_back("a run in " + name + " that is not a number");
      break;
    }
    if (!(run >= kShortestRun && run <= kLongestRun)) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", run);
      why.push_back("a run of " + std::string(text) + " s in " + name);
      break;
    }
  }
  std::string joined;
  for (const std::string& w : why) joined += (joined.empty() ? "" : "; ") + w;
  return joined;
}

}  // namespace

const char* verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::faster:
      return "faster";
    case Verdict::slower:
      return "slower";
    case Verdict::not_comparable:
      return "not comparable";
    case Verdict::same:
      break;
  }
  return "same";
}

std::string verdict_text(const ComparedRow& row) {
  std::string text = verdict_name(row.verdict);
  if (row.verdict == Verdict::not_comparable) text += " (" + row.reason + ")";
  return text;
}

namespace {

// Why two loaded reports cannot be compared at all (other machines, other bounds for a pair),
// or nothing.
std::optional<std::string> why_apart(const SavedReport& old_report, const std::string& old_name,
                                     const SavedReport& new_report, const std::string& new_name) {
  const std::string both = named(old_name) + " and " + named(new_name);
  if (old_report.cpu != new_report.cpu || old_report.logical_cores != new_report.logical_cores)
    return both + " come from different machines: " + machine_words(old_report) + " and " +
           machine_words(new_report);
  std::map<std::string, uint64_t> old_bounds;
  for (const SavedPair& pair : old_report.pairs) old_bounds.emplace(pair.name, pair.bound);
  for (const SavedPair& pair : new_report.pairs) {
    const auto old_bound = old_bounds.find(pair.name);
    if (old_bound != old_bounds.end() && old_bound->second != pair.bound)
      return both + " time the pair " + escape_controls(pair.name) +
             " at different bounds: " + std::to_string(old_bound->second) + " and " +
             std::to_string(pair.bound);
  }
  return std::nullopt;
}

// Every row key of `report` with its first row and its number of copies; `order`, when given,
// gets the keys in the order they first appear.
std::map<RowKey, Listed> listed_rows(const SavedReport& report,
                                     std::vector<RowKey>* order = nullptr) {
  std::map<RowKey, Listed> rows;
  for (const SavedPair& pair : report.pairs)
    for (const SavedRow& row : pair.rows) {
      Listed& listed = rows[row.key];
      if (listed.copies++ > 0) continue;
      listed.row = &row;
      if (order != nullptr) order->push_back(row.key);
    }
  return rows;
}

// One row present in both reports, judged: not comparable (with the reasons of each side),
// or faster, slower or the same by the interval and estimate of its change.
ComparedRow judge_row(const RowKey& key, const Listed& before, const std::string& old_name,
                      const Listed& after, const std::string& new_name) {
  ComparedRow r;
  std::tie(r.pair, r.series, r.form, r.count_name, r.count) = key;
  r.old_speedup = before.row->speedup;
  r.new_speedup = after.row->speedup;
  r.old_runs = before.row->runs;
  r.new_runs = after.row->runs;
  const std::string old_reason = row_unfit(before, named(old_name));
  const std::string new_reason = row_unfit(after, named(new_name));
  r.reason = old_reason + (old_reason.empty() || new_reason.empty() ? "" : "; ") + new_reason;
  r.contended = before.row->contended || after.row->contended;
  if (r.reason.empty()) {
    r.old_median = summarize(before.row->runs).median;
    r.new_median = summarize(after.row->runs).median;
    r.change = r.new_median / r.old_median - 1;
    // Runs within kShortestRun..kLongestRun keep the ratio finite; checked all the same,
    // since a verdict on an infinite change would be nonsense.
    if (!std::isfinite(r.change)) r.reason = "the medians' ratio is not finite";
  }
  if (!r.reason.empty()) {
    r.verdict = Verdict::not_comparable;
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    r.old_median = old_reason.empty() ? summarize(before.row->runs).median : unknown;
    r.new_median = new_reason.empty() ? summarize(after.row->runs).median : unknown;
    r.change = unknown;
    r.estimate = r.estimate_low = r.estimate_high = unknown;
    r.p = unknown;
    return r;
  }
  r.p = mann_whitney_p(before.row->runs, after.row->runs);
  const ShiftEstimate shift = hodges_lehmann(before.row->runs, after.row->runs, kConfidence);
  r.estimate = shift.estimate / r.old_median;
  r.estimate_low = shift.low / r.old_median;
  r.estimate_high = shift.high / r.old_median;
  const bool excludes_zero = r.estimate_low > 0 || r.estimate_high < 0;
  if (excludes_zero && std::abs(r.estimate) > kNoticeableChange)
    r.verdict = r.estimate < 0 ? Verdict::faster : Verdict::slower;
  return r;
}

}  // namespace

std::variant<Comparison, std::string> compare_reports(const std::string& old_text,
                                                      const std::string& old_name,
                                                      const std::string& new_text,
                                                      const std::string& new_name) {
  auto old_loaded = load(old_text, old_name);
  if (auto* error = std::get_if<std::string>(&old_loaded)) return std::move(*error);
  auto new_loaded = load(new_text, new_name);
  if (auto* error = std::get_if<std::string>(&new_loaded)) return std::move(*error);
  const SavedReport& old_report = std::get<SavedReport>(old_loaded);
  const SavedReport& new_report = std::get<SavedReport>(new_loaded);
  if (auto apart = why_apart(old_report, old_name, new_report, new_name)) return std::move(*apart);

  const std::map<RowKey, Listed> old_rows = listed_rows(old_report);
  std::vector<RowKey> new_order;
  const std::map<RowKey, Listed> new_rows = listed_rows(new_report, &new_order);
  Comparison c;
  c.old_name = old_name;
  c.new_name = new_name;
  size_t matched = 0;
  for (const RowKey& key : new_order) {
    const auto old_row = old_rows.find(key);
    if (old_row == old_rows.end()) {
      ++c.only_new;
      continue;
    }
    ++matched;
    ComparedRow r = judge_row(key, old_row->second, old_name, new_rows.at(key), new_name);
    (r.verdict == Verdict::faster           ? c.faster
     : r.verdict == Verdict::slower         ? c.slower
     : r.verdict == Verdict::not_comparable ? c.not_comparable
                                            : c.same) += 1;
    if (r.contended) ++c.contended;
    if (r.series == kPeerSeries && r.verdict != Verdict::same &&
        r.verdict != Verdict::not_comparable)
      ++c.peer_moved;
    c.rows.push_back(std::move(r));
  }
  c.only_old = static_cast<int>(old_rows.size() - matched);
  return c;
}

std::string verdict_rule() {
  const auto percent = [](double share) { return std::to_string(std::lround(share * 100)) + "%"; };
  return "Change: the Hodges-Lehmann estimate (the median of every new - old difference between "
         "runs) over the old median, with its " +
         percent(kConfidence) +
         " interval from the Mann-Whitney distribution (\"too few runs\": no finite bound, as "
         "with 3 runs in each report); p: the two-sided Mann-Whitney p-value. A row is "
         "faster or slower when its interval excludes 0 and the change is beyond " +
         percent(kNoticeableChange) +
         " either way, else same; a row contended in either report is not compared.";
}

std::string contended_line(const Comparison& c) {
  return "Contended: " + std::to_string(c.contended) + " of " + std::to_string(c.rows.size()) +
         " rows in common ran while other programs used the processor (in either report) and " +
         (c.contended == 1 ? "is" : "are") + " not compared.";
}

std::string comparison_summary(const Comparison& c) {
  const std::string contended =
      c.contended > 0 ? " (" + std::to_string(c.contended) + " contended)" : "";
  return std::to_string(c.faster) + " faster, " + std::to_string(c.slower) + " slower, " +
         std::to_string(c.same) + " same" +
         (c.not_comparable > 0
              ? ", " + std::to_string(c.not_comparable) + " not comparable" + contended
              : "") +
         "; rows only in old: " + std::to_string(c.only_old) +
         ", only in new: " + std::to_string(c.only_new);
}

std::string nothing_compared(const Comparison& c) {
  if (c.faster + c.slower + c.same > 0) return "";
  const std::string both = named(c.old_name) + " and " + named(c.new_name);
  if (c.rows.empty())
    return both + " have no row in common (same pair, series, form and threads or ranks)";
  if (c.contended > 0)
    return "no row of " + both + " could be compared: each is not comparable, " +
           std::to_string(c.contended) + " of " + std::to_string(c.rows.size()) +
           " contended; time them again on an idle machine";
  return "no row of " + both + " could be compared: each is not comparable";
}

}  // namespace parprimes::report
