// The engine's C side (segsieve.h): the one-call forms, every exception turned into
// an error code so that none crosses into a C caller.
#include <new>
#include <stdexcept>

#include <parprimes/segsieve.h>

namespace {

// Runs `call`, storing its outcome's code in *error (where given); on failure returns `failed`.
template <class Call>
auto guarded(int* error, Call&& call) -> decltype(call()) {
  int code = PARPRIMES_OK;
  try {
    auto result = call();
    if (error != nullptr) *error = PARPRIMES_OK;
    return result;
  } catch (const std::bad_alloc&) {
    code = PARPRIMES_OUT_OF_MEMORY;
  } catch (const std::invalid_argument&) {
    code = PARPRIMES_INVALID_THREADS;  // the only argument the engine refuses here
  } catch (const std::out_of_range&) {
    code = PARPRIMES_NO_SUCH_PRIME;
  } catch (...) {
    code = PARPRIMES_FAILED;
  }
  if (error != nullptr) *error = code;
  return {};
}

}  // namespace

extern "C" uint64_t parprimes_count(uint64_t start, uint64_t stop, int threads, int* error) {
  return guarded(error, [&] { return parprimes::segsieve::count(start, stop, threads); });
}

extern "C" uint64_t parprimes_count_sum(uint64_t start, uint64_t stop, int threads, uint64_t* sum,
                                        int* error) {
  const parprimes::segsieve::CountSum found =
      guarded(error, [&] { return parprimes::segsieve::count_sum(start, stop, threads); });
  *sum = found.sum;
  return found.count;
}

extern "C" uint64_t parprimes_nth_prime(int64_t n, uint64_t start, int threads, int* error) {
  return guarded(error, [&] { return parprimes::segsieve::nth_prime(n, start, threads); });
}

extern "C" uint64_t parprimes_count_tuplets(uint64_t start, uint64_t stop, int k, int threads,
                                            int* error) {
  if (k < 1 || k > 6) {
    if (error != nullptr) *error = PARPRIMES_INVALID_TUPLET;
    return 0;
  }
  return guarded(error, [&] {
    namespace engine = parprimes::segsieve;
    return engine::count_tuplets(start, stop, engine::tuplet_kind(k),
                                 threads)[static_cast<size_t>(k - 1)];
  });
}
