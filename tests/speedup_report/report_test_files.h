/// @file  report_test_files.h
/// @brief Files for the tests that run speedup_report: a fresh directory per test, reading a
///        file whole, and stand-in programs written as shell scripts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace parprimes::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// A fresh directory for one test's files.
inline std::string temp_dir() {
  std::string pattern = ::testing::TempDir() + "speedup_report_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// An executable shell script at `path`.
inline void write_script(const std::string& path, const std::string& body) {
  {
    std::ofstream script(path);
    script << "#!/bin/sh\n" << body;
  }
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

}  // namespace parprimes::testing
