#include "chunk_dealer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace parprimes::segsieve_mpi {
namespace {

constexpr int kRequestTag = 1;
constexpr int kGrantTag = 2;
// Naps between polls while a rank has nothing to do but wait for a message: short at first,
// as an answer is usually near, then longer, so that a waiting rank costs next to nothing to
// a rank that shares its core (more ranks than cores).
constexpr auto kFirstNap = std::chrono::microseconds(20);
constexpr auto kLongestNap = std::chrono::microseconds(1000);

// Polls `request` until it completes, sleeping in the kernel in between.
void wait_sleeping(MPI_Request& request, MPI_Status* status) {
  auto nap = kFirstNap;
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, status);
    if (done != 0) return;
    std::this_thread::sleep_for(nap);
    nap = std::min(nap * 2, kLongestNap);
  }
}

}  // namespace

ChunkDealer::ChunkDealer(MPI_Comm comm, uint64_t chunks) : comm_(comm), chunks_(chunks) {
  MPI_Comm_size(comm_, &ranks_);
  // Chunks 0 to ranks - 1 are the ranks' first ones; ranks 1 to next_ - 1 will ask.
  next_ = std::min(static_cast<uint64_t>(ranks_), chunks_);
  unfinished_ = next_ > 0 ? static_cast<int>(next_) - 1 : 0;
  if (unfinished_ > 0) post_receive();
}

void ChunkDealer::post_receive() {
  MPI_Irecv(nullptr, 0, MPI_BYTE, MPI_ANY_SOURCE, kRequestTag, comm_, &request_);
}

std::optional<uint64_t> ChunkDealer::take() {
  if (!first_taken_) {
    first_taken_ = true;
    if (chunks_ > 0) return 0;
  }
  if (next_ >= chunks_) return std::nullopt;
  return next_++;
}

void ChunkDealer::answer() {
  while (unfinished_ > 0) {
    int arrived = 0;
    MPI_Status from;
    MPI_Test(&request_, &arrived, &from);
    if (arrived == 0) return;
    // Past the last chunk every request gets `chunks_`: "none left".
    uint64_t grant[2] = {chunks_, 0};
    if (next_ < chunks_) {
      grant[0] = next_++;
      grant[1] = chunks_ - next_;
    } else {
      --unfinished_;
    }
    if (unfinished_ > 0) post_receive();
    MPI_Send(grant, 2, MPI_UINT64_T, from.MPI_SOURCE, kGrantTag, comm_);
  }
}

uint64_t ChunkDealer::slices_per_chunk() const {
  return asks_ahead(chunks_ - next_, ranks_) ? kSlicesPerChunk : kEndSlicesPerChunk;
}

void ChunkDealer::finish() {
  auto nap = kFirstNap;
  while (unfinished_ > 0) {
    const int before = unfinished_;
    const uint64_t dealt = next_;
    answer();
    if (unfinished_ != before || next_ != dealt) {
      nap = kFirstNap;  // a rank just asked: the next may follow soon
      continue;
    }
    std::this_thread::sleep_for(nap);
    nap = std::min(nap * 2, kLongestNap);
  }
}

ChunkRequester::ChunkRequester(MPI_Comm comm, uint64_t chunks) : comm_(comm), chunks_(chunks) {
  MPI_Comm_size(comm_, &ranks_);
  MPI_Comm_rank(comm_, &rank_);
  // Before the first chunk: what rank 0 has left to deal.
  grant_[1] = chunks_ - std::min(static_cast<uint64_t>(ranks_), chunks_);
}

void ChunkRequester::ask() {
  MPI_Send(nullptr, 0, MPI_BYTE, 0, kRequestTag, comm_);
  MPI_Irecv(grant_, 2, MPI_UINT64_T, 0, kGrantTag, comm_, &request_);
  asked_ = true;
}

std::optional<uint64_t> ChunkRequester::next() {
  if (!first_taken_) {
    first_taken_ = true;
    const auto first = static_cast<uint64_t>(rank_);
    if (first >= chunks_) return std::nullopt;  // more ranks than chunks: nothing to ask
    if (asks_ahead(grant_[1], ranks_)) ask();
    return first;
  }
  if (!asked_) ask();
  wait_sleeping(request_, MPI_STATUS_IGNORE);
  asked_ = false;
  const uint64_t index = grant_[0];
  if (index >= chunks_) return std::nullopt;
  if (asks_ahead(grant_[1], ranks_)) ask();  // the grant for the chunk after this one
  return index;
}

}  // namespace parprimes::segsieve_mpi
