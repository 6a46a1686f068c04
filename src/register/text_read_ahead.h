#ifndef QUILLDEX_REGISTER_TEXT_READ_AHEAD_H_
#define QUILLDEX_REGISTER_TEXT_READ_AHEAD_H_

#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "register/cleaning_rules.h"

class DiskInterface;
class WorkerPool;

/// A text file of a directory that the register's builder will examine: its place in the
/// builder's list of the directory's files, its DOS name, the pass it takes and whether its
/// name makes it of a binary kind.
struct ReadAheadJob {
  size_t entry = 0;
  std::string name;
  TextPass pass = TextPass::kScan;
  bool binary_kind = false;
};

/// Reads and examines a directory's text files on a pool of threads ahead of the builder,
/// which takes the readings in its own order and alone acts on them. The readers only read
/// (ExamineAreaFile, the builder's own examination), never more than a window of files ahead
/// of the builder, so a stop of the builder at any file leaves every later file as it was,
/// and what is held stays bounded. The readers never look at the run's end signal: only the
/// builder's thread stops at its safe points, and ending this object (also while a stop
/// unwinds the builder) lets no more reading begin and waits for the reads under way.
class TextReadAhead {
 public:
  /// Starts reading `jobs` (in ascending entry order) of `directory`; null when there is
  /// nothing to read or the disk cannot open files from other threads (the builder then
  /// reads each file itself).
  static std::unique_ptr<TextReadAhead> Start(WorkerPool& pool, DiskInterface& disk,
                                              const RunSettings& settings,
                                              const std::string& directory,
                                              std::vector<ReadAheadJob> jobs);

  /// Lets no more reading begin and waits for the reads under way.
  ~TextReadAhead();
  TextReadAhead(const TextReadAhead&) = delete;
  TextReadAhead& operator=(const TextReadAhead&) = delete;

  /// The reading of the file at `entry`, once it is made; null when that file was not to be
  /// read ahead, could not be, or no reader has begun it yet (the builder then reads it
  /// itself rather than wait). Entries are asked for in ascending order; a reading stays
  /// valid until the next call.
  const TextReading* TakeFor(size_t entry);

 private:
  struct Slot {
    TextReading reading;
    bool usable = false;
    bool done = false;
  };

  TextReadAhead(const RunSettings& settings, std::unique_ptr<ConcurrentReads> reads,
                std::vector<ReadAheadJob> jobs, size_t window);

  /// A reader's task: takes job after job, in order, while they stay within the window
  /// ahead of the builder; sleeps while the window is full.
  void ReadJobs();
  /// Reads and examines job `index` (the lock not held).
  void Read(size_t index, Slot* slot);
  /// Keeps the file, read again from its start, as its rewrite would write it, when the
  /// reading cuts lines from it and it is small enough for what is held (the lock not held).
  void KeepCleaned(InputFile& in, TextReading* reading);
  Slot& SlotOf(size_t index) { return slots_[index % slots_.size()]; }

  const RunSettings& settings_;
  std::unique_ptr<ConcurrentReads> reads_;
  std::vector<size_t> entries_;   // each job's entry, ascending
  std::vector<TextPass> passes_;  // each job's pass
  std::vector<bool> binary_kinds_;  // each job's kind by name
  const size_t window_;           // jobs handed out beyond the next one to be taken

  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable room_;      // readers wait for room in the window
  std::condition_variable finished_;  // the builder waits for a job, or for the readers' end
  std::vector<Slot> slots_;           // a ring: job i in slot i % size
  size_t next_out_ = 0;               // the next job to hand out
  size_t next_taken_ = 0;             // the next job the builder may take
  size_t waiting_for_ = SIZE_MAX;     // the job the builder waits for
  size_t sleepers_ = 0;               // readers asleep for room
  size_t readers_ = 0;                // reader tasks started and not ended
  size_t cleaned_held_ = 0;           // bytes of cleaned texts in the slots, or reserved
  bool ending_ = false;
};

#endif  // QUILLDEX_REGISTER_TEXT_READ_AHEAD_H_
