#include "register/text_read_ahead.h"

#include <algorithm>

#include "disk/disk_interface.h"
#include "process/worker_pool.h"

namespace {

/// How many files each reader may be ahead of the builder: enough to go on reading while the
/// builder rewrites files or writes its register. A reader that found the window full sleeps
/// until half of it is free again, so that it is woken once per many files.
constexpr size_t kFilesAheadPerThread = 32;

/// Fewer files than this per reader are not worth waking another thread for.
constexpr size_t kFilesPerReader = 16;

/// A file that is to lose lines is kept cleaned for its rewrite when it is this small, and
/// while the cleaned files held come to no more than the budget.
constexpr int64_t kMostCleanedBytes = 64 * 1024;
constexpr size_t kCleanedBudget = 1024 * 1024;

}  // namespace

std::unique_ptr<TextReadAhead> TextReadAhead::Start(WorkerPool& pool, DiskInterface& disk,
                                                    const RunSettings& settings,
                                                    const std::string& directory,
                                                    std::vector<ReadAheadJob> jobs) {
  if (jobs.empty()) return nullptr;
  std::vector<std::string> names;
  names.reserve(jobs.size());
  for (ReadAheadJob& job : jobs) names.push_back(std::move(job.name));
  DiskSpeedHints* hints = disk.speed_hints();
  if (!hints) return nullptr;
  std::unique_ptr<ConcurrentReads> reads = hints->ReadConcurrently(directory, names);
  if (!reads) return nullptr;
  const size_t count = jobs.size();
  std::unique_ptr<TextReadAhead> ahead(new TextReadAhead(
      settings, std::move(reads), std::move(jobs), kFilesAheadPerThread * pool.size()));
  const size_t readers =
      std::min<size_t>(pool.size(), (count + kFilesPerReader - 1) / kFilesPerReader);
  for (size_t i = 0; i < readers; ++i) {
    {
      std::lock_guard<std::mutex> lock(ahead->mutex_);
      ++ahead->readers_;
    }
    try {
      TextReadAhead* self = ahead.get();
      pool.Submit([self] { self->ReadJobs(); });
    } catch (...) {
      // One reader fewer; with none at all the builder reads every file itself.
      std::lock_guard<std::mutex> lock(ahead->mutex_);
      --ahead->readers_;
      break;
    }
  }
  return ahead;
}

TextReadAhead::TextReadAhead(const RunSettings& settings, std::unique_ptr<ConcurrentReads> reads,
                             std::vector<ReadAheadJob> jobs, size_t window)
    : settings_(settings), reads_(std::move(reads)), window_(std::max<size_t>(window, 2)) {
  entries_.reserve(jobs.size());
  passes_.reserve(jobs.size());
  binary_kinds_.reserve(jobs.size());
  for (const ReadAheadJob& job : jobs) {
    entries_.push_back(job.entry);
    passes_.push_back(job.pass);
    binary_kinds_.push_back(job.binary_kind);
  }
  // Jobs from next_taken_ - 1 (the one the builder uses) to next_taken_ + window_ - 1 are
  // live at once: the ring holds one more than the window, each job in a slot of its own.
  slots_.resize(std::min(window_ + 1, entries_.size()));
}

TextReadAhead::~TextReadAhead() {
  std::unique_lock<std::mutex> lock(mutex_);
  ending_ = true;
  room_.notify_all();
  finished_.wait(lock, [this] { return readers_ == 0; });
}

void TextReadAhead::ReadJobs() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!ending_ && next_out_ < entries_.size() && next_out_ >= next_taken_ + window_) {
      ++sleepers_;
      room_.wait(lock, [this] { return ending_ || next_out_ <= next_taken_ + window_ / 2; });
    }
    if (ending_ || next_out_ == entries_.size()) break;
    const size_t index = next_out_++;
    Slot& slot = SlotOf(index);
    if (slot.reading.cleaned) cleaned_held_ -= slot.reading.cleaned->size();
    slot = Slot();
    lock.unlock();
    Read(index, &slot);
    lock.lock();
    slot.done = true;
    if (waiting_for_ == index) finished_.notify_one();
  }
  // Notified under the lock: once readers_ is 0 the destructor may end this object.
  if (--readers_ == 0) finished_.notify_one();
}

void TextReadAhead::Read(size_t index, Slot* slot) {
  // The slot is this reader's alone until it is marked done.
  // The file is opened, read and closed on this thread.
  TextReading& reading = slot->reading;
  reading.pass = passes_[index];
  try {
    std::unique_ptr<InputFile> in = reads_->Open(index, &reading.identity);
    if (in) {
      slot->usable = ExamineAreaFile(*in, settings_, reading.pass, binary_kinds_[index],
                                     reading.identity.read_only, &reading.findings) &&
                     in->Error() == 0;
      if (slot->usable) KeepCleaned(*in, &reading);
    }
  } catch (...) {
    slot->usable = false;  // the builder reads it itself, and meets what failed here in order
  }
}

void TextReadAhead::KeepCleaned(InputFile& in, TextReading* reading) {
  const TextFindings& found = reading->findings;
  const int64_t size = reading->identity.size;
  if (found.erase || found.lines_removed == 0 || size > kMostCleanedBytes) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cleaned_held_ + static_cast<size_t>(size) > kCleanedBudget) return;
    cleaned_held_ += static_cast<size_t>(size);  // the most a cleaned copy can take
  }
  std::string bytes;
  TextFindings again;
  const bool made = in.Seek(0, SEEK_SET) == 0 &&
                    CleanedText(in, settings_, reading->pass, kMostCleanedBytes, &bytes, &again) &&
                    again.lines_removed == found.lines_removed;
  std::lock_guard<std::mutex> lock(mutex_);
  cleaned_held_ -= static_cast<size_t>(size);
  if (!made) return;
  cleaned_held_ += bytes.size();
  reading->cleaned = std::move(bytes);
}

const TextReading* TextReadAhead::TakeFor(size_t entry) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Each job is waited for in turn, also one passed over, so that no reader still writes to
  // a slot that the ring hands out again.
  while (next_taken_ < entries_.size() && entries_[next_taken_] <= entry) {
    const size_t index = next_taken_++;
    if (sleepers_ > 0 && next_out_ <= next_taken_ + window_ / 2) {
      sleepers_ = 0;
      room_.notify_all();
    }
    if (index >= next_out_) {
      // No reader has begun it: the builder reads it itself rather than wait for one.
      next_out_ = index + 1;
      if (entries_[index] == entry) return nullptr;
      continue;
    }
    Slot& slot = SlotOf(index);
    waiting_for_ = index;
    finished_.wait(lock, [&slot] { return slot.done; });
    waiting_for_ = SIZE_MAX;
    if (entries_[index] == entry) return slot.usable ? &slot.reading : nullptr;
  }
  return nullptr;
}
