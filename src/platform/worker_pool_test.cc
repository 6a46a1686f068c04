/*
 * Checks how the number of reader threads follows from a setting and a core count, and that a pool
 * runs its whole queue on threads that hold outside signals back.
 */
#include "platform/worker_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

// strtoul would skip the blank in " 2", but the first character must be a digit, so the 6 cores
// decide.
TEST(ReaderThreads, FromTheSettingOrTheCores) {
  struct Case {
    const char* setting;
    unsigned cores, threads;
  } cases[] = {
      {nullptr, 15, 15}, {"1", 15, 1},  {"8", 2, 8},    {"256", 4, 256}, {"257", 4, 4},
      {"0", 6, 6},       {"", 6, 6},    {"-2", 6, 6},   {" 2", 6, 6},    {"2x", 6, 6},
      {"many", 6, 6},    {nullptr, 0, 1}, {nullptr, 1000, 256},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReaderThreads(c.setting, c.cores), c.threads)
        << (c.setting ? c.setting : "(unset)") << " on " << c.cores;
  }
}

TEST(WorkerPool, RunsEveryTaskGivenOnThreadsThatTakeNoSignalFromOutside) {
  std::atomic<int> ran{0}, blocked{0};
  {
    // The pool's scope ends before the counts are read: its destructor joins the threads only once
    // the queue is empty.
    WorkerPool pool(4);
    EXPECT_EQ(pool.size(), 4u);
    for (int i = 0; i < 1000; ++i) {
      pool.Submit([&] {
        sigset_t mask;
        // With a null set the call changes nothing and only reads the thread's mask.
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        if (sigismember(&mask, SIGTERM) && sigismember(&mask, SIGHUP) &&
            !sigismember(&mask, SIGSEGV)) {
          ++blocked;
        }
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran, 1000);
  EXPECT_EQ(blocked, 1000);
  // The thread that made the pool still takes them.
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGTERM));
}
