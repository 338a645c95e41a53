/// @file  machine.h
/// @brief What the report's header says about the machine and the build: CPU, logical cores,
///        compiler, build type, the OpenMP runtime's default team. Read it before anything
///        changes the OpenMP thread count of this process.
#pragma once

#include "report.h"

namespace parprimes::report {

/// The processors this process may run on (its affinity mask), at least 1.
int usable_logical_cores();

Machine describe_machine();

}  // namespace parprimes::report
