/*
 * Checks the choice of a thread count, the pool's queue and signal mask, and the splitting of an
 * index range into pieces. The range cases run with and without a pool and count the visits to
 * each index, so a gap or an overlap shows. The last case holds the pool's threads busy to show
 * that the caller alone can finish the range.
 */
#include "process/worker_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// "257" is over the limit and is dropped rather than cut to 256, so the 4 cores decide; 1000 cores
// are cut to 256.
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
    // Leaving this scope runs the tasks still queued and joins the threads, so both counts are
    // final when compared.
    WorkerPool pool(4);
    EXPECT_EQ(pool.size(), 4u);
    for (int i = 0; i < 1000; ++i) {
      pool.Submit([&] {
        sigset_t mask;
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

TEST(ForEachPiece, EveryIndexOnceWithOrWithoutThreads) {
  WorkerPool pool(3);
  // A count of 5 in chunks of 4 gives [0, 4) and [4, 5); a chunk of 0 is taken as 1, and a count
  // of 0 makes no call.
  struct Case {
    size_t count, chunk;
  } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 4}, {1000, 7}, {1000, 1}, {3, 0}};
  for (WorkerPool* workers : {static_cast<WorkerPool*>(nullptr), &pool}) {
    for (const Case& c : cases) {
      std::vector<std::atomic<int>> seen(c.count);
      ForEachPiece(workers, c.count, c.chunk, [&](size_t begin, size_t end) {
        EXPECT_LT(begin, end);
        EXPECT_LE(end - begin, std::max<size_t>(c.chunk, 1));
        for (size_t i = begin; i < end; ++i) ++seen[i];
      });
      for (size_t i = 0; i < c.count; ++i) {
        ASSERT_EQ(seen[i], 1) << c.count << "/" << c.chunk << " at " << i;
      }
    }
  }
}

TEST(ForEachPiece, ABusyPoolLeavesEveryPieceToTheCaller) {
  WorkerPool pool(2);
  std::atomic<bool> release{false};
  for (int i = 0; i < 2; ++i) {
    pool.Submit([&] {
      while (!release) std::this_thread::yield();
    });
  }
  std::atomic<size_t> done{0};
  // The two helper tasks wait in the queue behind the held ones, so the calling thread takes all
  // 10 pieces.
  ForEachPiece(&pool, 100, 10, [&](size_t begin, size_t end) { done += end - begin; });
  EXPECT_EQ(done, 100u);  // returned while both threads were still held
  release = true;
}
