/// @file  chunk_dealer.h
/// @brief The chunk hand-out of segsieve_mpi. Rank 0 deals the chunk indices 0, 1, 2, ...
///        one at a time to whichever rank asks next, itself included, so that a faster rank
///        takes more chunks and all ranks run dry together. Every index below the plan's
///        count goes to exactly one rank.
///
/// Per chunk a rank other than 0 sends rank 0 one empty message and receives one 8-byte
/// index: point-to-point, so that the hand-out never waits for rank 0's sieving threads to
/// call into MPI (a one-sided counter in an MPI window does, over TCP, where Open MPI's
/// passive target progresses only inside the target's own MPI calls). On rank 0 a server
/// thread answers: it polls for requests with MPI_Test and short sleeps, which costs rank 0
/// well under a per cent of a core and keeps each answer within a fraction of a millisecond.
/// Needs MPI_THREAD_SERIALIZED: between serve() and join() only the server calls MPI on rank 0.
#pragma once

#include <mpi.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

namespace parprimes::segsieve_mpi {

/// Rank 0's side: the counter, and the thread that answers the other ranks.
class ChunkDealer {
 public:
  ChunkDealer(MPI_Comm comm, uint64_t chunks) : comm_(comm), chunks_(chunks) {}
  ~ChunkDealer();
  ChunkDealer(const ChunkDealer&) = delete;
  ChunkDealer& operator=(const ChunkDealer&) = delete;

  /// Starts answering the other ranks of comm (none to answer on a single rank).
  void serve();
  /// The next chunk for rank 0's own work; nothing once every chunk is dealt.
  std::optional<uint64_t> take();
  /// Waits until every other rank has been told that the chunks are gone.
  void join();
  /// Ends the whole job with `status` (0 counts as 1): from the server thread while it runs
  /// (the only thread that may call MPI then), else at once. Does not return.
  [[noreturn]] void abort_job(int status);

 private:
  void answer_requests();

  MPI_Comm comm_;
  uint64_t chunks_;
  std::atomic<uint64_t> next_{0};
  std::atomic<int> abort_status_{0};
  std::thread server_;
};

/// Another rank's side: asks rank 0 for its next chunk; nothing once every chunk is dealt.
std::optional<uint64_t> request_chunk(MPI_Comm comm, uint64_t chunks);

}  // namespace parprimes::segsieve_mpi
