/// @file  json_schema.h
/// @brief The version of the report's JSON layout, which the writer (output/formats.h) puts
///        in every report and the comparison (compare/comparison.h) reads back.
#pragma once

namespace parprimes::report {

/// The JSON layout's version; raise it when a field changes meaning or goes away.
/// 2: "context", per row "mean_seconds", "stddev_seconds", "threads_granted",
/// "serial_fraction", "contended", "others_cpu_seconds"; "complete" per report and pair.
/// 3: the distributed pair's MPI rows have "ranks" and "ranks_granted" in place of
/// "threads" and "threads_granted"; "settings" has "ranks"; times are rounded to the
/// nanosecond; "context" no longer repeats "machine"'s cpu, logical_cores, compiler and
/// build_type; "serial_fraction" is null unless 1 < speed-up <= threads granted.
/// 4: per row "runs_seconds", the wall time of each timed run; with --compare, a
/// "comparison" object.
/// 5: "runs_seconds" holds each timed run's time, the values the medians are of (4's held
/// the wall time around each run, a spawned program's start and exit included).
/// In "comparison", a row whose runs could not be judged has "verdict": "not comparable",
/// its "reason" and null for what it could not compute; the summary then has
/// "not_comparable", the count of such rows (both keys absent when there is none).
/// Added within 5, which readers of 5 may ignore: per row "runs_planned" (the timed runs
/// asked for) and "partial" (a signal stopped the row after some of them; it then has no
/// speed-up), and "settings"'s "warmup_runs" is what --warmup gave.
inline constexpr int kJsonSchemaVersion = 5;

}  // namespace parprimes::report
