/// @file  first_error.h
/// @brief The first exception thrown on any thread of an OpenMP parallel region, kept for the
///        calling thread to rethrow once the region has ended: no exception may leave a
///        region's block, so each thread catches what it throws and hands it to capture().
///        Only the first is kept; failed() tells the other threads to stop taking work.
#pragma once

#include <atomic>
#include <exception>

namespace parprimes::segsieve {

class FirstError {
 public:
  /// Inside a catch block on any thread of the region: keeps the exception being handled if it
  /// is the first one, and marks the region failed.
  void capture() noexcept {
#pragma omp critical(segsieve_error)
    {
      if (!error_) error_ = std::current_exception();
    }
    failed_.store(true);
  }

  /// Whether some thread has captured an exception (a relaxed read: a thread polls it between
  /// pieces of work, and the region's end orders the rest).
  bool failed() const noexcept {
    return failed_.load(std::memory_order_relaxed);
  }

  /// After the region, on the calling thread: rethrows the exception kept, if any.
  void rethrow_if_failed() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::exception_ptr error_;
  std::atomic<bool> failed_{false};
};

}  // namespace parprimes::segsieve
