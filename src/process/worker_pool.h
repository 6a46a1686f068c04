#ifndef QUILLDEX_PROCESS_WORKER_POOL_H_
#define QUILLDEX_PROCESS_WORKER_POOL_H_

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

/// A fixed set of threads that run tasks in the order they were given. It knows nothing of
/// what the tasks do: whoever gives a task keeps what the task uses alive until it has run.
class WorkerPool {
 public:
  /// The stack each thread gets: the tasks are small (listings, stats, reading a file's
  /// first lines), and a small stack lets a run under a tight memory limit still have
  /// threads.
  static constexpr size_t kStackBytes = 256 * 1024;
  /// The stack of a thread that does what the run's main thread does (a directory's
  /// register): four times a worker's, for its buffers of 16 KiB.
  static constexpr size_t kLargeStackBytes = 1024 * 1024;

  /// Starts up to `threads` threads, each with a stack of `stack_bytes`, as many as the host
  /// gives: none at all when it gives none (size() is then 0, and the caller does the work
  /// itself). Never throws.
  explicit WorkerPool(unsigned threads, size_t stack_bytes = kStackBytes);
  /// Runs the tasks already given, then ends the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

  /// Gives a task to the next free thread. A task must not throw. Only for a pool with a
  /// thread at least.
  void Submit(std::function<void()> task);

 private:
  void Work();
  static void* Start(void* pool);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool ending_ = false;
  std::vector<pthread_t> threads_;
};

/// Calls `each(begin, end)` for consecutive pieces of [0, count), at most `chunk` long, on the
/// pool's threads and on the calling thread at once, and returns when every call has returned.
/// Without a pool, or for a count within one chunk, the calling thread makes every call.
/// `each` must be safe to call from several threads at once and must not throw. A pool busy
/// with other tasks costs no wait: the calling thread takes every piece no thread has taken.
void ForEachPiece(WorkerPool* pool, size_t count, size_t chunk,
                  const std::function<void(size_t begin, size_t end)>& each);

/// The threads a run reads with: `setting` (the text of QUILLDEX_THREADS, null when unset)
/// when it is a whole number from 1 to 256, else the processors the host has (`cores`, 1
/// when unknown).
unsigned ReaderThreads(const char* setting, unsigned cores);

/// Has the process's threads share at most `arenas` of the allocator's arenas, where the
/// allocator gives each thread one of its own (whose pages then stay with the process):
/// many threads that allocate little cost little memory. Called before any thread starts;
/// nothing where the allocator has no such setting.
void ShareAllocatorArenas(int arenas);

#endif  // QUILLDEX_PROCESS_WORKER_POOL_H_
