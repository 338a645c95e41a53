// The POSIX-thread finders when threads cannot be started. This program is linked with
// --wrap=pthread_create, so the finder objects' calls reach __wrap_pthread_create below,
// which refuses the calls chosen by the test (as pthread_create does with EAGAIN at a
// thread limit) and passes the others on to the real function.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "finder_run.h"
#include "reference_primes.h"

namespace {

enum class Refuse { kNone, kAll, kFirstOfEachPair, kSecondOfEachPair };

std::atomic<Refuse> refuse{Refuse::kNone};
std::atomic<uint64_t> calls{0};
std::atomic<uint64_t> refused{0};

bool should_refuse(uint64_t call) {
  switch (refuse.load()) {
    case Refuse::kNone: return false;
    case Refuse::kAll: return true;
    case Refuse::kFirstOfEachPair: return call % 2 == 0;
    case Refuse::kSecondOfEachPair: return call % 2 == 1;
  }
  return false;
}

}  // namespace

extern "C" int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                     void*);

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                     void* (*start)(void*), void* arg) {
  if (should_refuse(calls++)) {
    ++refused;
    return EAGAIN;
  }
  return __real_pthread_create(thread, attr, start, arg);
}

namespace {

using parprimes::testing::Finder;
using parprimes::testing::reference_primes;
using parprimes::testing::run_finder;

struct Case {
  const char* mode;
  Refuse refuse;
};

// Both finders start threads in pairs (one pair per batch, or per split prime), so the
// modes refuse every thread, the first of each pair or the second of each pair.
TEST(ThreadStartFailure, MultiFindersDoTheRefusedThreadsWorkThemselves) {
  const std::vector<Case> modes = {{"all refused", Refuse::kAll},
                                   {"first of each pair refused", Refuse::kFirstOfEachPair},
                                   {"second of each pair refused", Refuse::kSecondOfEachPair}};
  const std::vector<std::pair<Finder, uint64_t>> finders = {
      {{"find_primes_multi_naive", find_primes_multi_naive}, 25003},   // 3 batches
      {{"find_primes_multi_filter", find_primes_multi_filter}, 200003},  // splits 2 to 19
  };
  for (const auto& [finder, bound] : finders) {
    const std::vector<uint64_t> expected = reference_primes(bound);
    for (const Case& mode : modes) {
      SCOPED_TRACE(testing::Message() << finder.name << ", " << mode.mode);
      calls = 0;
      refused = 0;
      refuse = mode.refuse;
      const auto run = run_finder(finder.fn, bound);
      refuse = Refuse::kNone;
      EXPECT_GT(refused.load(), 0u) << "the premise: thread starts were refused";
      EXPECT_EQ(run.primes, expected);
      EXPECT_FALSE(run.wrote_past_last);
    }
  }
}

}  // namespace
