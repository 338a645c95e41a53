/// @file  saved_report.h
/// @brief A saved speedup_report report as the program writes it, cut to what --compare
///        reads: one trial pair with a serial and a 2-thread row and the given runs.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace parprimes::testing {

inline nlohmann::json saved_report(const std::string& cpu, uint64_t bound,
                                   const std::vector<double>& serial,
                                   const std::vector<double>& parallel) {
  return {{"schema_version", 5},
          {"tool", "speedup_report"},
          {"machine", {{"cpu", cpu}, {"logical_cores", 2}}},
          {"pairs",
           {{{"name", "trial"},
             {"bound", bound},
             {"rows",
              {{{"series", "find_primes_single_naive"},
                {"form", "find_primes_single_naive"},
                {"threads", 1},
                {"speedup", 1.0},
                {"runs_seconds", serial}},
               {{"series", "find_primes_single_naive"},
                {"form", "find_primes_multi_naive"},
                {"threads", 2},
                {"speedup", 1.8},
                {"runs_seconds", parallel}}}}}}}};
}

}  // namespace parprimes::testing
