#include "chunk_dealer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace parprimes::segsieve_mpi {
namespace {

constexpr int kRequestTag = 1;
constexpr int kGrantTag = 2;
constexpr int kResultTag = 3;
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

ChunkDealer::ChunkDealer(MPI_Comm comm, uint64_t chunks, std::vector<uint64_t> skipped,
                         ResultSink sink)
    : comm_(comm), chunks_(chunks), skipped_(std::move(skipped)), sink_(std::move(sink)) {
  MPI_Comm_size(comm_, &ranks_);
  todo_ = chunks_ - skipped_.size();
  undealt_ = todo_;
  // The first `ranks` chunks to deal are the ranks' first ones; ranks 1 to those with one
  // will ask, and send a result per chunk.
  firsts_.assign(static_cast<size_t>(ranks_), kNoChunk);
  for (auto& first : firsts_) first = pop();
  const uint64_t with_one = std::min(static_cast<uint64_t>(ranks_), todo_);
  unfinished_ = with_one > 0 ? static_cast<int>(with_one) - 1 : 0;
  if (unfinished_ > 0) {
    post_receive();
    post_result_receive();
  }
}

uint64_t ChunkDealer::pop() {
  while (next_ < chunks_ && skip_at_ < skipped_.size() && skipped_[skip_at_] == next_) {
    ++next_;
    ++skip_at_;
  }
  if (next_ >= chunks_) return kNoChunk;
  --undealt_;
  return next_++;
}

void ChunkDealer::post_receive() {
  MPI_Irecv(nullptr, 0, MPI_BYTE, MPI_ANY_SOURCE, kRequestTag, comm_, &request_);
}

void ChunkDealer::post_result_receive() {
  MPI_Irecv(result_, 1 + ChunkResult::kWords, MPI_UINT64_T, MPI_ANY_SOURCE, kResultTag, comm_,
            &result_request_);
}

// Hands every result that has arrived to the sink; true when one did.
bool ChunkDealer::take_results() {
  bool any = false;
  while (result_request_ != MPI_REQUEST_NULL) {
    int arrived = 0;
    MPI_Test(&result_request_, &arrived, MPI_STATUS_IGNORE);
    if (arrived == 0) break;
    any = true;
    ++results_;
    const uint64_t index = result_[0];
    const ChunkResult result = ChunkResult::from_words(result_ + 1);
    // Every chunk but rank 0's own sends one result.
    // (own_ only grows, so once no more can come none ever will.)
    if (results_ < todo_ - own_) post_result_receive();
    if (sink_) sink_(index, result);
  }
  return any;
}

std::optional<uint64_t> ChunkDealer::take() {
  uint64_t index = kNoChunk;
  if (!first_taken_) {
    first_taken_ = true;
    index = firsts_[0];
  } else {
    index = pop();
  }
  if (index == kNoChunk) return std::nullopt;
  ++own_;
  return index;
}

void ChunkDealer::answer() {
  take_results();
  while (unfinished_ > 0) {
    int arrived = 0;
    MPI_Status from;
    MPI_Test(&request_, &arrived, &from);
    if (arrived == 0) return;
    // Past the last chunk every request gets kNoChunk: "none left".
    uint64_t grant[2] = {pop(), 0};
    if (grant[0] != kNoChunk) {
      grant[1] = undealt_;
    } else {
      --unfinished_;
    }
    if (unfinished_ > 0) post_receive();
    MPI_Send(grant, 2, MPI_UINT64_T, from.MPI_SOURCE, kGrantTag, comm_);
  }
}

uint64_t ChunkDealer::slices_per_chunk() const {
  return asks_ahead(undealt_, ranks_) ? kSlicesPerChunk : kEndSlicesPerChunk;
}

void ChunkDealer::finish() {
  auto nap = kFirstNap;
  // Once every rank is told, the results still to come are those of the chunks they hold.
  while (unfinished_ > 0 || results_ < todo_ - own_) {
    const int before = unfinished_;
    const uint64_t left = undealt_;
    const bool results = take_results();
    answer();
    if (results || unfinished_ != before || undealt_ != left) {
      nap = kFirstNap;  // a rank just asked: the next may follow soon
      continue;
    }
    std::this_thread::sleep_for(nap);
    nap = std::min(nap * 2, kLongestNap);
  }
}

ChunkRequester::ChunkRequester(MPI_Comm comm, uint64_t todo, uint64_t first)
    : comm_(comm), todo_(todo), first_(first) {
  MPI_Comm_size(comm_, &ranks_);
  // Before the first chunk: what rank 0 has left to deal.
  grant_[1] = todo_ - std::min(static_cast<uint64_t>(ranks_), todo_);
}

void ChunkRequester::ask() {
  MPI_Send(nullptr, 0, MPI_BYTE, 0, kRequestTag, comm_);
  MPI_Irecv(grant_, 2, MPI_UINT64_T, 0, kGrantTag, comm_, &request_);
  asked_ = true;
}

void ChunkRequester::report(uint64_t index, const ChunkResult& result) {
  uint64_t message[1 + ChunkResult::kWords] = {index};
  const auto words = result.words();
  std::copy(words.begin(), words.end(), message + 1);
  MPI_Send(message, 1 + ChunkResult::kWords, MPI_UINT64_T, 0, kResultTag, comm_);
}

std::optional<uint64_t> ChunkRequester::next() {
  if (!first_taken_) {
    first_taken_ = true;
    if (first_ == kNoChunk) return std::nullopt;  // more ranks than chunks: nothing to ask
    if (asks_ahead(grant_[1], ranks_)) ask();
    return first_;
  }
  if (!asked_) ask();
  wait_sleeping(request_, MPI_STATUS_IGNORE);
  asked_ = false;
  const uint64_t index = grant_[0];
  if (index == kNoChunk) return std::nullopt;
  if (asks_ahead(grant_[1], ranks_)) ask();  // the grant for the chunk after this one
  return index;
}

}  // namespace parprimes::segsieve_mpi
