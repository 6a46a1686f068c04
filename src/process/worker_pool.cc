#include "process/worker_pool.h"

#include <signal.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>

WorkerPool::WorkerPool(unsigned threads, size_t stack_bytes) {
  try {
    threads_.reserve(threads);
  } catch (...) {
    return;  // no room even for the list: no threads
  }
  // The threads take no signal from outside (an end signal, a resize): those reach the thread
  // that runs the program, whose handlers work with its state. A fault of the thread's own
  // still reaches it. Threads start with the mask of the thread that makes them.
  sigset_t outside, before;
  sigfillset(&outside);
  for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    sigdelset(&outside, own);
  }
  pthread_sigmask(SIG_BLOCK, &outside, &before);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_setstacksize(&attributes, stack_bytes);
    for (unsigned i = 0; i < threads; ++i) {
      pthread_t thread;
      if (pthread_create(&thread, &attributes, &WorkerPool::Start, this) != 0) break;
      threads_.push_back(thread);  // reserved: cannot throw
    }
    pthread_attr_destroy(&attributes);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void* WorkerPool::Start(void* pool) {
  static_cast<WorkerPool*>(pool)->Work();
  return nullptr;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  ready_.notify_all();
  for (pthread_t thread : threads_) pthread_join(thread, nullptr);
}

void WorkerPool::Submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

namespace {

/// What the threads of one ForEachPiece share. A thread that starts once every piece is taken
/// touches nothing but this, which it keeps alive itself.
struct Pieces {
  size_t count = 0;
  size_t chunk = 0;
  size_t total = 0;                       // pieces
  std::atomic<size_t> next{0};            // the next piece to take
  const std::function<void(size_t, size_t)>* each = nullptr;  // valid while a piece is out
  std::mutex mutex;
  std::condition_variable all_done;
  size_t done = 0;  // pieces whose call has returned, under the mutex

  /// Takes and runs pieces until none is left.
  void Run() {
    for (;;) {
      const size_t piece = next.fetch_add(1, std::memory_order_relaxed);
      if (piece >= total) return;
      const size_t begin = piece * chunk;
      (*each)(begin, std::min(count, begin + chunk));
      std::lock_guard<std::mutex> lock(mutex);
      if (++done == total) all_done.notify_all();
    }
  }
};

}  // namespace

void ForEachPiece(WorkerPool* pool, size_t count, size_t chunk,
                  const std::function<void(size_t begin, size_t end)>& each) {
  if (chunk == 0) chunk = 1;
  if (pool == nullptr || pool->size() == 0 || count <= chunk) {
    for (size_t begin = 0; begin < count; begin += chunk) each(begin, std::min(count, begin + chunk));
    return;
  }
  auto pieces = std::make_shared<Pieces>();
  pieces->count = count;
  pieces->chunk = chunk;
  pieces->total = (count + chunk - 1) / chunk;
  pieces->each = &each;
  const size_t helpers = std::min<size_t>(pool->size(), pieces->total - 1);
  for (size_t i = 0; i < helpers; ++i) pool->Submit([pieces] { pieces->Run(); });
  pieces->Run();
  std::unique_lock<std::mutex> lock(pieces->mutex);
  pieces->all_done.wait(lock, [&] { return pieces->done == pieces->total; });
}

unsigned ReaderThreads(const char* setting, unsigned cores) {
  constexpr unsigned long kMostThreads = 256;
  if (setting != nullptr && *setting >= '0' && *setting <= '9') {
    char* end = nullptr;
    const unsigned long value = std::strtoul(setting, &end, 10);
    if (*end == '\0' && value >= 1 && value <= kMostThreads) return static_cast<unsigned>(value);
  }
  if (cores == 0) return 1;
  return cores > kMostThreads ? static_cast<unsigned>(kMostThreads) : cores;
}

void ShareAllocatorArenas(int arenas) {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
  mallopt(M_ARENA_MAX, arenas);
#else
  (void)arenas;
#endif
}
