#ifndef QUILLDEX_REGISTER_ORDERED_READ_AHEAD_H_
#define QUILLDEX_REGISTER_ORDERED_READ_AHEAD_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "process/worker_pool.h"

/// Jobs done on a pool of threads ahead of the register's builder, which takes their
/// results in its own order: a ring of a window of jobs beyond the one the builder holds,
/// each job done by the first free reader, never more than the window ahead. A job no
/// reader has begun when the builder comes to it is the builder's own (it does it itself
/// rather than wait). Ending the object lets no more jobs begin and waits for those under
/// way; the owner declares it after everything its jobs use, so that it ends first.
template <class Result>
class OrderedReadAhead {
 public:
  /// Does job `index` into `result` (a fresh one), the lock not held; true when the result
  /// may be used. It must not throw.
  using Job = std::function<bool(size_t index, Result* result)>;

  /// Jobs at the builder's entries `entries` (ascending), at most `window` (at least 2)
  /// handed out beyond the next one to be taken.
  OrderedReadAhead(std::vector<size_t> entries, size_t window, Job job)
      : entries_(std::move(entries)), window_(std::max<size_t>(window, 2)), job_(std::move(job)) {
    // Jobs from next_taken_ - 1 (the one the builder uses) to next_taken_ + window_ - 1 are
    // live at once: the ring holds one more than the window, each job in a slot of its own.
    slots_.resize(std::min(window_ + 1, entries_.size()));
  }

  ~OrderedReadAhead() {
    std::unique_lock<std::mutex> lock(mutex_);
    ending_ = true;
    room_.notify_all();
    finished_.wait(lock, [this] { return readers_ == 0; });
  }
  OrderedReadAhead(const OrderedReadAhead&) = delete;
  OrderedReadAhead& operator=(const OrderedReadAhead&) = delete;

  /// Starts up to `readers` reader tasks on `pool`; with none the builder does every job.
  void StartReaders(WorkerPool& pool, size_t readers) {
    for (size_t i = 0; i < readers; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++readers_;
      }
      try {
        pool.Submit([this] { DoJobs(); });
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        --readers_;
        break;
      }
    }
  }

  /// The result of the job at `entry`, once it is done; null when there is no job there,
  /// its result may not be used, or no reader has begun it. Entries are asked for in
  /// ascending order; a result stays valid until the next call.
  const Result* TakeFor(size_t entry) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Each job is waited for in turn, also one passed over, so that no reader still writes
    // to a slot that the ring hands out again.
    while (next_taken_ < entries_.size() && entries_[next_taken_] <= entry) {
      const size_t index = next_taken_++;
      room_.notify_all();
      if (index >= next_out_) {
        next_out_ = index + 1;  // the builder's own
        if (entries_[index] == entry) return nullptr;
        continue;
      }
      Slot& slot = SlotOf(index);
      waiting_for_ = index;
      finished_.wait(lock, [&slot] { return slot.done; });
      waiting_for_ = SIZE_MAX;
      if (entries_[index] == entry) return slot.usable ? &slot.result : nullptr;
    }
    return nullptr;
  }

 private:
  struct Slot {
    Result result;
    bool usable = false;
    bool done = false;
  };

  /// A reader's task: takes job after job, in order, while they stay within the window.
  void DoJobs() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      room_.wait(lock, [this] {
        return ending_ || next_out_ == entries_.size() || next_out_ < next_taken_ + window_;
      });
      if (ending_ || next_out_ == entries_.size()) break;
      const size_t index = next_out_++;
      Slot& slot = SlotOf(index);
      slot = Slot();
      lock.unlock();
      // The slot is this reader's alone until it is marked done.
      const bool usable = job_(index, &slot.result);
      lock.lock();
      slot.usable = usable;
      slot.done = true;
      if (waiting_for_ == index) finished_.notify_one();
    }
    // Notified under the lock: once readers_ is 0 the destructor may end this object.
    if (--readers_ == 0) finished_.notify_one();
  }

  Slot& SlotOf(size_t index) { return slots_[index % slots_.size()]; }

  const std::vector<size_t> entries_;
  const size_t window_;
  const Job job_;

  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable room_;      // readers wait for room in the window
  std::condition_variable finished_;  // the builder waits for a job, or for the readers' end
  std::vector<Slot> slots_;           // a ring: job i in slot i % size
  size_t next_out_ = 0;               // the next job to hand out
  size_t next_taken_ = 0;             // the next job the builder may take
  size_t waiting_for_ = SIZE_MAX;     // the job the builder waits for
  size_t readers_ = 0;                // reader tasks started and not ended
  bool ending_ = false;
};

#endif  // QUILLDEX_REGISTER_ORDERED_READ_AHEAD_H_
