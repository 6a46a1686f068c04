#include "platform/worker_pool.h"

#include <signal.h>

#include <cstdlib>
#include <utility>

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  // The threads take no signal from outside (an end signal, a resize): those reach the thread
  // that runs the program, whose handlers work with its state. A fault of the thread's own
  // still reaches it. Threads start with the mask of the thread that makes them.
  sigset_t outside, before;
  sigfillset(&outside);
  for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    sigdelset(&outside, own);
  }
  pthread_sigmask(SIG_BLOCK, &outside, &before);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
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
