#include "register/side_by_side.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "console/status_screen.h"
#include "core/directory_turn.h"
#include "core/run_context.h"
#include "core/run_events.h"
#include "process/worker_pool.h"
#include "register/directory_walk.h"
#include "register/register_builder.h"
#include "terminal/screen.h"

namespace {

/// Past this many events and register writes kept, or this many register bytes, a directory
/// waits for its turn and tells the rest as it goes: what one directory keeps stays small.
constexpr size_t kMostKept = 16 * 1024;
constexpr size_t kMostBytesKept = size_t{2} << 20;

/// What one directory tells (its events and its register's bytes, in the one order they
/// came in): kept until it is given out; once the directory has its turn, told at once.
class Told {
 public:
  explicit Told(std::function<void()> full) : full_(std::move(full)) {}

  /// Tells what was kept, and from now on everything as it comes.
  void GoLive() {
    TellKept();
    live_ = true;
  }
  bool live() const { return live_; }
  /// Tells what was kept.
  void TellKept() {
    std::vector<std::function<void()>> kept;
    kept.swap(kept_);
    bytes_ = 0;
    for (const auto& step : kept) step();
  }
  void Tell(std::function<void()> step, size_t bytes = 0) {
    if (live_) {
      step();
      return;
    }
    kept_.push_back(std::move(step));
    bytes_ += bytes;
    if (kept_.size() > kMostKept || bytes_ > kMostBytesKept) full_();
  }

 private:
  std::function<void()> full_;
  bool live_ = false;
  std::vector<std::function<void()>> kept_;
  size_t bytes_ = 0;
};

/// The events of one directory, told to the run's listener through Told.
class KeptEvents final : public RunEvents {
 public:
  KeptEvents(Told& told, RunEvents& to) : told_(told), to_(to) {}

  void FileErased(const ErasedFile& file) override {
    told_.Tell([&to = to_, file] { to.FileErased(file); });
  }
  void FileCleaned(const std::string& path, int64_t lines,
                   const std::vector<std::string>& patterns) override {
    told_.Tell([&to = to_, path, lines, patterns] { to.FileCleaned(path, lines, patterns); });
  }
  void NewFile(const std::string& own_name, const std::string& path,
               const std::string& entry_line, DescriptionSource source) override {
    told_.Tell([&to = to_, own_name, path, entry_line, source] {
      to.NewFile(own_name, path, entry_line, source);
    });
  }
  void FileKept(const std::string& path) override {
    told_.Tell([&to = to_, path] { to.FileKept(path); });
  }
  void FileAdopted(const std::string& path, DescriptionSource source) override {
    told_.Tell([&to = to_, path, source] { to.FileAdopted(path, source); });
  }
  void FileLeftAlone(const std::string& path, LeftAloneReason reason) override {
    told_.Tell([&to = to_, path, reason] { to.FileLeftAlone(path, reason); });
  }
  void RegisterComplete(const std::string& directory, uint64_t device,
                        uint64_t inode) override {
    told_.Tell([&to = to_, directory, device, inode] {
      to.RegisterComplete(directory, device, inode);
    });
  }
  void RegisterInPlace(const std::string& directory) override {
    told_.Tell([&to = to_, directory] { to.RegisterInPlace(directory); });
  }
  void Warning(const RunWarning& warning) override {
    told_.Tell([&to = to_, warning] { to.Warning(warning); });
  }
  void FileDropped(const std::string& path, int error) override {
    told_.Tell([&to = to_, path, error] { to.FileDropped(path, error); });
  }

 private:
  Told& told_;
  RunEvents& to_;
};

/// The register bytes of one directory for the run's sink, told likewise.
class KeptSink final : public RegisterSink {
 public:
  KeptSink(Told& told, RegisterSink* to) : told_(told), to_(to) {}

  void RegisterBegun(const std::string& directory) override {
    told_.Tell([to = to_, directory] { to->RegisterBegun(directory); });
  }
  void Take(const std::string& bytes) override {
    told_.Tell([to = to_, bytes] { to->Take(bytes); }, bytes.size());
  }
  void RegisterDone() override {
    told_.Tell([to = to_] { to->RegisterDone(); });
  }
  void RegisterDropped() override {
    told_.Tell([to = to_] { to->RegisterDropped(); });
  }

 private:
  Told& told_;
  RegisterSink* to_;
};

}  // namespace

/// One item of the walk's order: a directory handed to a builder, or a step of the walk's
/// own. What the builder and the walk's thread both look at is guarded by the SideBySide's
/// lock.
struct SideBySide::Job final : DirectoryTurn {
  Job(SideBySide& owner, std::string path, bool list)
      : side(owner),
        directory(std::move(path)),
        list_below(list),
        told([this] { Wait(); }),
        events(told, side.run_.events),
        sink(told, side.sink_) {}

  void Wait() override {
    if (told.live()) return;
    {
      std::unique_lock<std::mutex> lock(side.mutex_);
      wants_turn = true;
      side.changed_.notify_all();
      side.changed_.wait(lock, [this] { return granted; });
    }
    // Every directory before this one is given out, and the walk's thread waits for this
    // one: what it kept goes out now, the rest as it comes.
    told.GoLive();
  }
  void InOrder(std::function<void()> step) override { steps.push_back(std::move(step)); }
  void Listed() override {
    // Right after the directory's search its listing gives the sub-directories at once.
    if (list_below && !below_known) TellBelow(ListSubDirectories(side.run_.disk, directory));
  }

  /// On a builder thread.
  void Run() {
    RunContext& run = side.run_;
    RunContext context{.settings = run.settings,
                       .counters = counters,
                       .disk = run.disk,
                       .screen = screen,
                       .keyboard = run.keyboard,
                       .sound = run.sound,
                       .clock = run.clock,
                       .events = events};
    context.workers = run.workers;
    context.archives = run.archives;
    context.locks = run.locks;
    context.quarantine = run.quarantine;
    context.scanner = run.scanner;
    context.scan_backlog = run.scan_backlog;
    context.examined = run.examined;
    context.left_out_directory = run.left_out_directory;
    context.turn = this;
    RegisterOutcome outcome = RegisterOutcome::kGone;
    try {
      outcome = BuildRegister(context, side.labels_, directory, /*is_main=*/false,
                              side.directory_list_, side.sink_ != nullptr ? &sink : nullptr);
    } catch (...) {
      stop = std::current_exception();
    }
    // A directory left out before its search still has its sub-directories; one that went
    // has none, and after a stop the walk goes no further.
    if (list_below && !below_known) {
      TellBelow(outcome != RegisterOutcome::kGone && !stop
                    ? ListSubDirectories(run.disk, directory)
                    : std::vector<std::string>());
    }
    std::lock_guard<std::mutex> lock(side.mutex_);
    done = true;
    side.changed_.notify_all();
  }

  void TellBelow(std::vector<std::string> names) {
    std::lock_guard<std::mutex> lock(side.mutex_);
    below = std::move(names);
    below_known = true;
    side.changed_.notify_all();
  }

  SideBySide& side;
  std::function<void()> step;  // a step of the walk's own, instead of a directory
  std::string directory;
  const bool list_below;  // the walk goes down into it: its sub-directories are wanted
  RunCounters counters;
  Screen screen;
  Told told;
  KeptEvents events;
  KeptSink sink;
  std::vector<std::function<void()>> steps;
  std::exception_ptr stop;
  // Under the SideBySide's lock:
  bool done = false;
  bool wants_turn = false;
  bool granted = false;
  bool below_known = false;
  std::vector<std::string> below;
  // What the budget of /D had used before the turn, when it was had.
  int64_t archive_bytes_before = 0;
  int64_t archives_unread_before = 0;
};

SideBySide::SideBySide(RunContext& run, const LabelList& labels, OutputFile* directory_list,
                       RegisterSink* sink)
    : run_(run),
      labels_(labels),
      directory_list_(directory_list),
      sink_(sink),
      window_(std::max<size_t>(2, 2 * size_t{run.builders->size()})) {}

SideBySide::~SideBySide() {
  // After a stop: the builders under way finish, and what they did is told (nothing else).
  while (!jobs_.empty()) {
    std::unique_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    if (job->step) continue;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      job->granted = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return job->done; });
    }
    try {
      if (!job->told.live()) job->told.TellKept();
    } catch (...) {
      // Told what could be; the stop under way is the run's end.
    }
  }
}

void SideBySide::Build(const std::string& directory, bool list_below) {
  while (jobs_.size() >= window_) CommitOldest();
  jobs_.push_back(std::make_unique<Job>(*this, directory, list_below));
  Job* started = jobs_.back().get();
  run_.builders->Submit([started] { started->Run(); });
}

std::vector<std::string> SideBySide::SubDirectories() {
  Job& newest = *jobs_.back();
  GiveOutUntil([&newest] { return newest.below_known; });
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(newest.below);
}

void SideBySide::InOrder(std::function<void()> step) {
  if (jobs_.empty()) {
    step();
    return;
  }
  auto job = std::make_unique<Job>(*this, std::string(), false);
  job->step = std::move(step);
  while (jobs_.size() >= window_) CommitOldest();
  jobs_.push_back(std::move(job));
}

void SideBySide::Finish() {
  while (!jobs_.empty()) CommitOldest();
}

void SideBySide::CommitOldest() {
  Job* oldest = jobs_.front().get();
  GiveOutUntil([oldest, this] { return jobs_.empty() || jobs_.front().get() != oldest; });
}

void SideBySide::GiveOutUntil(const std::function<bool()>& reached) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!reached()) {
    Job& oldest = *jobs_.front();
    if (oldest.step || oldest.done) {
      std::unique_ptr<Job> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      Commit(*job);
      lock.lock();
      continue;
    }
    if (oldest.wants_turn && !oldest.granted) {
      // Every directory before it is given out: the budget is what they left.
      oldest.archive_bytes_before = run_.counters.archive_bytes;
      oldest.archives_unread_before = run_.counters.archives_unread;
      oldest.counters.archive_bytes += oldest.archive_bytes_before;
      oldest.counters.archives_unread += oldest.archives_unread_before;
      oldest.granted = true;
      changed_.notify_all();
    }
    changed_.wait(lock);
  }
}

void SideBySide::Commit(Job& job) {
  if (job.step) {
    job.step();
    return;
  }
  ShowWorkingDirectory(run_.screen, job.directory);
  if (!job.told.live()) job.told.TellKept();
  const RunCounters& c = job.counters;
  RunCounters& total = run_.counters;
  const std::pair<Counter, int64_t> shown[] = {
      {Counter::kFound, c.found},          {Counter::kNoDescription, c.no_desc},
      {Counter::kNew, c.new_files},        {Counter::kDeleted, c.deleted},
      {Counter::kLinesRemoved, c.lines_removed}, {Counter::kSaved, c.saved}};
  for (const auto& [counter, count] : shown) {
    if (count != 0) CountAndShow(run_.screen, total, counter, count);
  }
  total.area_files += c.area_files;
  total.area_bytes += c.area_bytes;
  total.area_dirs += c.area_dirs;
  total.archive_bytes += c.archive_bytes - job.archive_bytes_before;
  total.archives_unread += c.archives_unread - job.archives_unread_before;
  total.warnings += c.warnings;
  total.outputs_missing += c.outputs_missing;
  if (job.stop) std::rethrow_exception(job.stop);
  for (const auto& step : job.steps) step();
}
