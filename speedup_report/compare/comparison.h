/// @file  comparison.h
/// @brief Two saved reports judged side by side (--compare, --baseline): per row found in both
///        (same series, form and thread or rank count) the old and new median of its runs, the
///        change in time and in speed-up, the Hodges-Lehmann estimate of the change with its 95%
///        interval (measure/hodges_lehmann.h) and a Mann-Whitney p-value over the two lists of
///        runs (measure/mann_whitney.h); a verdict per row and counts for the whole. Every field
///        read is checked for its type and range: a damaged report is an error naming the field.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace parprimes::report {

/// The first JSON schema whose rows keep every timed run's time ("runs_seconds"), the values
/// the medians are of.
inline constexpr int kFirstComparableSchema = 5;

/// A row is faster or slower when the kConfidence interval of its change excludes 0 and the
/// estimated change is more than kNoticeableChange (a share of the old median) either way;
/// else it is the same. A row contended or partial in either report is not comparable.
inline constexpr double kNoticeableChange = 0.05;

/// A run's time must lie within these to be judged: the writer rounds times to the
/// nanosecond, and no timed run lasts anywhere near 1e9 s (31 years).
inline constexpr double kShortestRun = 1e-9;
inline constexpr double kLongestRun = 1e9;

/// not_comparable: a row in both reports whose runs cannot be judged (ComparedRow::reason).
enum class Verdict { same, faster, slower, not_comparable };
const char* verdict_name(Verdict verdict);

struct ComparedRow {
  std::string pair;
  std::string series;
  std::string form;
  std::string count_name;  ///< "threads", or "ranks" for the distributed pair's MPI rows
  int count = 1;
  double old_median = 0;  ///< of the row's runs_seconds; NaN when they cannot be judged
  double new_median = 0;
  double change = 0;  ///< new_median / old_median - 1; NaN for a row not comparable
  std::optional<double> old_speedup;
  std::optional<double> new_speedup;
  /// The Hodges-Lehmann estimate of the change (the median of every new - old difference of
  /// runs) and its kConfidence interval, each a share of old_median; the ends are -infinity
  /// and +infinity when the runs are too few for a finite interval. NaN as change.
  double estimate = 0;
  double estimate_low = 0;
  double estimate_high = 0;
  double p = 1;  ///< two-sided Mann-Whitney over the two runs_seconds lists; NaN as change
  std::vector<double> old_runs;  ///< every timed run of the row in each report (a null run as
  std::vector<double> new_runs;  ///< NaN), for drawing them side by side
  Verdict verdict = Verdict::same;
  /// Why a row is not comparable, per report, joined by "; ": "contended in NAME" (its
  /// "contended" field), "unverified in NAME", "partial in NAME: 2 of 5 runs" (its "partial"
  /// field: a signal stopped it), "no runs in NAME", "a run of 0 s in NAME"
  /// (outside kShortestRun..kLongestRun), "a run in NAME that is not a number" (null),
  /// "duplicated in NAME". Empty for the others.
  std::string reason;
  bool contended = false;  ///< contended in either report (then not comparable)
};

/// "faster", "slower", "same", or "not comparable (REASON)".
std::string verdict_text(const ComparedRow& row);

struct Comparison {
  std::string old_name;  ///< how the reports are named in messages and the table
  std::string new_name;
  std::vector<ComparedRow> rows;  ///< in the new report's order, a duplicated row once
  int faster = 0;
  int slower = 0;
  int same = 0;
  int not_comparable = 0;
  int contended = 0;  ///< of the not comparable rows, those contended in either report
  int only_old = 0;   ///< rows of the old report that the new one lacks, each counted once
  int only_new = 0;
  /// The peer's rows (kPeerSeries) found faster or slower: the same code in both reports, so
  /// the machine ran at another speed, and the other verdicts may be the machine's too.
  int peer_moved = 0;
};

/// Compares two reports given as JSON text. The error message, one line naming what differs,
/// when they cannot be compared: either cannot be read, the machine blocks differ (CPU model
/// or logical cores), or a pair in both has different bounds. A report that cannot be read
/// (the old one is read first) is said as one of "NAME is not a speedup_report JSON report",
/// "NAME is a damaged speedup_report JSON report: machine.cpu is null, not a string" (the
/// field by its JSON path: missing, of another type, out of range), "NAME was written by a
/// newer speedup_report (schema_version N; this one reads up to M)" and "NAME has no
/// comparable runs_seconds ..." (older than kFirstComparableSchema).
std::variant<Comparison, std::string> compare_reports(const std::string& old_text,
                                                      const std::string& old_name,
                                                      const std::string& new_text,
                                                      const std::string& new_name);

/// How the rows are judged, in two sentences for the foot of the comparison's table and page:
/// what the change and its interval are, and the rule for faster, slower and same.
std::string verdict_rule();

/// "1 faster, 1 slower, 3 same; rows only in old: 2, only in new: 0", with ", 1 not
/// comparable" after "same" when a row is (", 2 not comparable (1 contended)" when contended).
std::string comparison_summary(const Comparison& comparison);

/// "Contended: 3 of 25 rows in common ran while other programs used the processor (in either
/// report) and are not compared."
std::string contended_line(const Comparison& comparison);

/// Why no row got a verdict, naming both reports: they have no row in common, or none of
/// their rows in common is comparable (and how many of them were contended). Empty when a
/// row was judged faster, slower or same.
std::string nothing_compared(const Comparison& comparison);

}  // namespace parprimes::report
