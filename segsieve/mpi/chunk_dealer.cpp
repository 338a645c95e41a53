#include "chunk_dealer.h"

#include <chrono>
#include <cstdlib>

namespace parprimes::segsieve_mpi {
namespace {

constexpr int kRequestTag = 1;
constexpr int kGrantTag = 2;
// The server's nap between polls while no request waits: the longest a request waits for an
// answer beyond its round trip. Short against any chunk (tens of milliseconds at least).
constexpr auto kPollPause = std::chrono::microseconds(100);

}  // namespace

ChunkDealer::~ChunkDealer() {
  if (server_.joinable()) server_.join();
}

void ChunkDealer::serve() {
  int ranks = 1;
  MPI_Comm_size(comm_, &ranks);
  if (ranks > 1) server_ = std::thread([this] { answer_requests(); });
}

std::optional<uint64_t> ChunkDealer::take() {
  const uint64_t index = next_.fetch_add(1, std::memory_order_relaxed);
  if (index < chunks_) return index;
  return std::nullopt;
}

void ChunkDealer::join() {
  if (server_.joinable()) server_.join();
}

void ChunkDealer::abort_job(int status) {
  if (status == 0) status = 1;
  abort_status_.store(status);
  // A running server aborts at its next poll; one that has finished leaves MPI to us.
  if (server_.joinable()) server_.join();
  MPI_Abort(comm_, status);
  std::abort();  // MPI_Abort does not return; this tells the compiler so
}

void ChunkDealer::answer_requests() {
  int ranks = 1;
  MPI_Comm_size(comm_, &ranks);
  int unfinished = ranks - 1;  // ranks not yet told that the chunks are gone
  MPI_Request request;
  MPI_Irecv(nullptr, 0, MPI_BYTE, MPI_ANY_SOURCE, kRequestTag, comm_, &request);
  while (unfinished > 0) {
    if (const int status = abort_status_.load(); status != 0) MPI_Abort(comm_, status);
    int arrived = 0;
    MPI_Status from;
    MPI_Test(&request, &arrived, &from);
    if (arrived == 0) {
      std::this_thread::sleep_for(kPollPause);
      continue;
    }
    // Past the last chunk every request gets `chunks_`: "none left".
    uint64_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (index >= chunks_) {
      index = chunks_;
      --unfinished;
    }
    if (unfinished > 0)
      MPI_Irecv(nullptr, 0, MPI_BYTE, MPI_ANY_SOURCE, kRequestTag, comm_, &request);
    MPI_Send(&index, 1, MPI_UINT64_T, from.MPI_SOURCE, kGrantTag, comm_);
  }
}

std::optional<uint64_t> request_chunk(MPI_Comm comm, uint64_t chunks) {
  uint64_t index = 0;
  MPI_Send(nullptr, 0, MPI_BYTE, 0, kRequestTag, comm);
  MPI_Recv(&index, 1, MPI_UINT64_T, 0, kGrantTag, comm, MPI_STATUS_IGNORE);
  if (index < chunks) return index;
  return std::nullopt;
}

}  // namespace parprimes::segsieve_mpi
