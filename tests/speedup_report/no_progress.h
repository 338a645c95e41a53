/// @file  no_progress.h
/// @brief Progress that nobody sees, for the tests that time rows or run pairs in-process.
#pragma once

#include <string_view>

#include "measure/run_progress.h"

namespace parprimes::testing {

class NoProgress final : public report::RunProgress {
 public:
  void show(std::string_view, int, bool, int, int) override {}
  void show(std::string_view) override {}
  void run_done() override {}
};

}  // namespace parprimes::testing
