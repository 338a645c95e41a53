/// @file  machine.h
/// @brief What the report's header says about the machine and the build: CPU, logical cores,
///        compiler, build type, the OpenMP runtime's default team and what limits teams. Read it
///        before anything changes the OpenMP thread count of this process.
#pragma once

#include <string>
#include <vector>

#include "model/report.h"

namespace parprimes::report {

/// The processors this process may run on (its affinity mask), at least 1.
int usable_logical_cores();

/// Everything but `oracle`, which the checks (check/oracle.h) describe.
Machine describe_machine();

/// The date now, the host name, the version and commit; the load average at the start.
ReportContext describe_context();

/// The team that an OpenMP parallel region asking for `requested` threads gets in this
/// process, under the settings inherited from the environment (OMP_THREAD_LIMIT,
/// OMP_MAX_ACTIVE_LEVELS, OMP_DYNAMIC). A child program of the same build given
/// OMP_NUM_THREADS=`requested` inherits the same settings and gets the same team.
int openmp_team(int requested);

/// The inherited environment settings that limit OpenMP teams, as "NAME=VALUE".
std::vector<std::string> openmp_limits();

/// The full path of `program` found on PATH, or empty.
std::string find_on_path(const std::string& program);

}  // namespace parprimes::report
