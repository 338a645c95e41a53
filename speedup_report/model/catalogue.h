/// @file  catalogue.h
/// @brief The pairs that the report times, by name, with their default bounds (full run and
///        --quick) and the largest bound each accepts. Pure data: how a pair runs lives in
///        pairs/pairs.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace parprimes::report {

enum class PairId { generator, trial, sieve, segmented, counting, schedules, distributed };

struct PairInfo {
  PairId id;
  std::string_view name;      ///< as typed after --only and --bound
  std::string_view summary;   ///< for --help; "; " separates its lines
  uint64_t default_bound;     ///< full run
  uint64_t quick_bound;       ///< --quick
  uint64_t max_bound;         ///< the largest bound the pair's programs or functions take
  std::string_view programs;  ///< the programs it spawns from --programs, blank-separated
  int fixed_rows;             ///< rows whatever --threads says (serial forms, fixed teams)
  int rows_per_thread_count;  ///< rows added by each count of --threads (--ranks for the
                              ///< distributed pair)
};

/// Every pair, in the order the report runs and shows them.
std::span<const PairInfo> pair_catalogue();

/// The pair of that name, or nullptr.
const PairInfo* find_pair(std::string_view name);
const PairInfo& pair_info(PairId id);

/// The smallest bound any pair takes.
inline constexpr uint64_t kMinBound = 2;

/// Timed runs per row (--runs), for a full run and for --quick, and the most accepted.
inline constexpr int kDefaultRepeat = 5;
inline constexpr int kQuickRepeat = 3;
inline constexpr int kMaxRepeat = 1000;

/// Runs of each row before its timed ones, not counted (--warmup), and the most accepted.
inline constexpr int kDefaultWarmup = 1;
inline constexpr int kMaxWarmup = 100;

/// The generator prints its primes for the check only up to this bound (its timed runs use
/// the full bound and print nothing).
inline constexpr uint64_t kGeneratorCheckBound = 1'000'000;

}  // namespace parprimes::report
