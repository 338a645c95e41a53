// The JSON layout, built with nlohmann/json (ordered, so the file reads in a stable order).
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "measure/hodges_lehmann.h"
#include "output/formats.h"

namespace parprimes::report {
namespace {

using Json = nlohmann::ordered_json;

// JSON has no way to write NaN or infinity, so a value that is not finite goes into the tree as an
// explicit null.
Json number(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Seconds to the nanosecond: what the clocks resolve, without the binary fraction's tail
// (10.718335999999784 is written 10.718336).
Json seconds(double value) {
  // The finite test comes first, so a time that could not be computed is written as null and never
  // reaches the rounding.
  return std::isfinite(value) ? Json(std::round(value * 1e9) / 1e9) : Json(nullptr);
}

// Starts from Json::array() because a default-made Json is null: a row without runs must still
// give [] and not null.
Json seconds_list(const std::vector<double>& values) {
  Json list = Json::array();
  for (const double v : values) list.push_back(seconds(v));
  return list;
}

// A missing value and a present one that is not finite both end as null, so a reader of the file
// cannot tell the two apart.
Json optional_number(const std::optional<double>& value) {
  return value ? number(*value) : Json(nullptr);
}

// An empty string stands for "not known" here and becomes null, which a reader can test without
// comparing texts.
Json optional_text(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

// One row as an object, its keys in the order written below. Whether the row counts ranks or
// threads decides two key names, so a reader has to look for "ranks" and "ranks_granted" or for
// "threads" and "threads_granted".
Json row_json(const Row& row) {
  // A deviation needs at least two runs. With fewer, stddev_seconds is null, so that it cannot be
  // read as a measured spread of zero.
  const bool spread = row.timing.seconds.size() > 1;
  // The distributed pair's MPI rows count ranks, every other row threads.
  const std::string count = row.ranks ? "ranks" : "threads";
  // The library reads nested braces as an object only when each element is a pair that starts with
  // a string; one entry of another shape would turn the whole row into an array. The run times go
  // out under both "seconds" and "runs_seconds", so the two must be changed together to stay
  // equal.
  return {{"series", row.series},
          {"form", row.form},
          {"baseline", row.baseline},
          {count, row.threads},
          {count + "_granted", row.threads_granted},
          {"runs", row.timing.seconds.size()},
          {"runs_planned", row.runs_planned},
          {"partial", row.partial()},
          {"seconds", seconds_list(row.timing.seconds)},
          {"runs_seconds", seconds_list(row.timing.seconds)},
          {"median_seconds", seconds(row.timing.median)},
          {"mean_seconds", seconds(row.timing.mean)},
          {"stddev_seconds", spread ? seconds(row.timing.stddev) : Json(nullptr)},
          {"min_seconds", seconds(row.timing.min)},
          {"max_seconds", seconds(row.timing.max)},
          {"speedup", optional_number(row.speedup)},
          {"efficiency", optional_number(row.efficiency)},
          {"serial_fraction", optional_number(row.serial_fraction)},
          {"contended", row.contended},
          {"others_cpu_seconds", seconds(row.others_cpu_seconds)},
          {"verified", row.verified},
          {"warnings", row.warnings}};
}

// One pair with its rows nested inside. "complete" is the inverse of the incomplete flag, while
// "verified" is asked of the pair itself, so a pair stopped early can be incomplete and still
// verified.
Json pair_json(const PairResult& pair) {
  Json rows = Json::array();
  for (const Row& row : pair.rows) rows.push_back(row_json(row));
  return {{"name", pair.name},
          {"bound", pair.bound},
          {"check_bound", pair.check_bound},
          {"verified", pair.verified()},
          {"complete", !pair.incomplete},
          {"check", pair.check},
          {"failures", pair.failures},
          {"rows", rows}};
}

// The comparison's rows and a summary of their verdicts, with the two thresholds written beside
// them so that a reader can interpret the verdicts without knowing the program's constants.
Json comparison_object(const Comparison& c) {
  Json rows = Json::array();
  for (const ComparedRow& r : c.rows) {
    // The count's key is taken from the row (count_name), so rows of one array can differ in that
    // key. Medians go through seconds() and are rounded to the nanosecond; changes, speed-ups and
    // the p value keep their full precision.
    rows.push_back({{"pair", r.pair},
                    {"series", r.series},
                    {"form", r.form},
                    {r.count_name, r.count},
                    {"old_median_seconds", seconds(r.old_median)},
                    {"new_median_seconds", seconds(r.new_median)},
                    {"change", number(r.change)},
                    {"old_speedup", optional_number(r.old_speedup)},
                    {"new_speedup", optional_number(r.new_speedup)},
                    {"change_estimate", number(r.estimate)},
                    {"change_low", number(r.estimate_low)},
                    {"change_high", number(r.estimate_high)},
                    {"p_value", number(r.p)},
                    {"verdict", verdict_name(r.verdict)}});
    // rows.back() is the object pushed just above, so this has to stay after the push_back. Other
    // verdicts have no "reason" key at all, not a null one.
    if (r.verdict == Verdict::not_comparable) rows.back()["reason"] = r.reason;
  }
  // The remaining keys are assigned one by one because one of them is conditional. An ordered
  // object appends each new key at its end, so the order of these statements is the order in the
  // file.
  Json summary = {{"faster", c.faster}, {"slower", c.slower}, {"same", c.same}};
  // Left out when zero: a missing "not_comparable" means that there were none.
  if (c.not_comparable > 0) summary["not_comparable"] = c.not_comparable;
  summary["contended"] = c.contended;
  summary["only_old"] = c.only_old;
  summary["only_new"] = c.only_new;
  summary["peer_moved"] = c.peer_moved;
  return {{"old", c.old_name},
          {"new", c.new_name},
          {"confidence", kConfidence},
          {"noticeable_change", kNoticeableChange},
          {"rows", rows},
          {"summary", summary}};
}

void dump(std::ostream& out, const Json& document) {
  // Invalid UTF-8 (a CPU name, a program's message) is replaced, never a reason to fail.
  out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

// Builds the whole report as a tree before anything is written. "complete" needs both no stopping
// signal and no pairs still to run, so a file written during a run says false until the last
// write.
Json report_document(const Report& report) {
  const Machine& m = report.machine;
  const ReportContext& c = report.context;
  Json pairs = Json::array();
  for (const PairResult& pair : report.pairs) pairs.push_back(pair_json(pair));
  return {{"schema_version", kJsonSchemaVersion},
                         {"tool", "speedup_report"},
                         {"verified", report.verified()},
                         {"complete", report.interrupted_by == 0 && !report.running},
                         {"context",
                          {{"date_utc", c.date_utc},
                           {"host", c.host},
                           {"version", c.version},
                           {"commit", optional_text(c.commit)},
                           {"load_average_start", optional_number(c.load_at_start)},
                           {"load_average_end", optional_number(c.load_at_end)}}},
                         {"machine",
                          {{"cpu", m.cpu},
                           {"logical_cores", m.logical_cores},
                           {"compiler", m.compiler},
                           {"build_type", m.build_type},
                           {"openmp_version", m.openmp_version},
                           {"openmp_default_team", m.openmp_default_team},
                           {"openmp_limits", m.openmp_limits},
                           {"oracle", m.oracle}}},
                         {"settings",
                          {{"threads", report.threads},
                           {"ranks", report.ranks},
                           {"repeat", report.repeat},
                           {"warmup_runs", report.warmup},
                           {"quick", report.quick},
                           {"timeout_seconds", seconds(report.timeout_seconds)}}},
                         {"pairs", pairs}};
}

}  // namespace

void write_json(std::ostream& out, const Report& report) {
  dump(out, report_document(report));
}

void write_json(std::ostream& out, const Report& report, const Comparison& comparison) {
  // Not const, because the comparison is added to the finished report, where it becomes the last
  // key, after "pairs".
  Json document = report_document(report);
  document["comparison"] = comparison_object(comparison);
  dump(out, document);
}

// The comparison alone, under the same schema version and tool name as a full report. There is no
// "pairs", "context" or "machine" key here, so a reader has to check which keys are present.
void write_comparison_json(std::ostream& out, const Comparison& comparison) {
  dump(out, {{"schema_version", kJsonSchemaVersion},
             {"tool", "speedup_report"},
             {"comparison", comparison_object(comparison)}});
}

}  // namespace parprimes::report
