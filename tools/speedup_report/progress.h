/// @file  progress.h
/// @brief One self-overwriting line on standard error saying which row runs and which run it
///        is, shown only when standard error is a terminal. Nothing is written between the
///        clock readings of a timed run.
#pragma once

#include <string_view>

namespace parprimes::report {

class Progress {
 public:
  Progress();  ///< enabled when standard error is a terminal
  explicit Progress(bool enabled) : enabled_(enabled) {}
  /// `run` 0 is the warm-up; 1..runs the timed runs.
  void show(std::string_view pair, std::string_view form, int threads, int run, int runs);
  /// A step that is not a timed run, such as the check of the generator's printed primes.
  void show(std::string_view pair, std::string_view what);
  void clear();

 private:
  bool enabled_;
  bool shown_ = false;
};

}  // namespace parprimes::report
