#include "register/side_by_side.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <string_view>
#include <vector>

#include "console/status_screen.h"
#include "core/directory_turn.h"
#include "core/run_context.h"
#include "core/run_events.h"
#include "core/stops.h"
#include "core/termination.h"
#include "disk/disk_interface.h"
#include "dos/dos_names.h"
#include "process/worker_pool.h"
#include "register/directory_walk.h"
#include "register/register_builder.h"
#include "terminal/screen.h"

namespace {

/// Past this many bytes kept, a directory waits for its turn and tells the rest as it goes:
/// what one directory keeps stays small.
constexpr size_t kMostBytesKept = size_t{1} << 20;

/// What one directory tells (its events and its register's bytes, in the one order they
/// came in): kept until it is given out; once the directory has its turn, told at once.
/// What comes for every file (a register line, a file kept) is kept as bytes in one
/// buffer, anything else as a step of its own.
class Told {
 public:
  enum class Kind : uint8_t { kStep, kBegun, kBytes, kDone, kDropped, kFileKept };

  Told(std::function<void()> full, RunEvents& events, RegisterSink* sink)
      : full_(std::move(full)), events_(events), sink_(sink) {}

  /// Tells what was kept, and from now on everything as it comes.
  void GoLive() {
    TellKept();
    live_ = true;
  }
  bool live() const { return live_; }
  /// Tells what was kept.
  void TellKept() {
    std::vector<Item> items;
    std::string bytes;
    std::vector<std::function<void()>> steps;
    items.swap(items_);
    bytes.swap(bytes_);
    steps.swap(steps_);
    size_t at = 0, step = 0;
    std::string text;
    for (const Item& item : items) {
      text.assign(bytes, at, item.size);
      at += item.size;
      switch (item.kind) {
        case Kind::kStep: steps[step++](); break;
        case Kind::kBegun: sink_->RegisterBegun(text); break;
        case Kind::kBytes: sink_->Take(text); break;
        case Kind::kDone: sink_->RegisterDone(); break;
        case Kind::kDropped: sink_->RegisterDropped(); break;
        case Kind::kFileKept: events_.FileKept(text); break;
      }
    }
  }
  void Tell(std::function<void()> step) {
    if (live_) return step();
    steps_.push_back(std::move(step));
    Keep(Kind::kStep, std::string_view());
  }
  void Tell(Kind kind, std::string_view text) {
    if (!live_) return Keep(kind, text);
    const std::string bytes(text);
    switch (kind) {
      case Kind::kStep: break;
      case Kind::kBegun: sink_->RegisterBegun(bytes); break;
      case Kind::kBytes: sink_->Take(bytes); break;
      case Kind::kDone: sink_->RegisterDone(); break;
      case Kind::kDropped: sink_->RegisterDropped(); break;
      case Kind::kFileKept: events_.FileKept(bytes); break;
    }
  }

 private:
  struct Item {
    Kind kind;
    uint32_t size;
  };
  void Keep(Kind kind, std::string_view text) {
    items_.push_back({kind, static_cast<uint32_t>(text.size())});
    bytes_.append(text);
    if (bytes_.size() + items_.size() * 48 > kMostBytesKept) full_();
  }

  std::function<void()> full_;
  RunEvents& events_;
  RegisterSink* sink_;
  bool live_ = false;
  std::vector<Item> items_;
  std::string bytes_;
  std::vector<std::function<void()>> steps_;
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
  void FileKept(const std::string& path) override { told_.Tell(Told::Kind::kFileKept, path); }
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
  explicit KeptSink(Told& told) : told_(told) {}

  void RegisterBegun(const std::string& directory) override {
    told_.Tell(Told::Kind::kBegun, directory);
  }
  void Take(const std::string& bytes) override { told_.Tell(Told::Kind::kBytes, bytes); }
  void RegisterDone() override { told_.Tell(Told::Kind::kDone, std::string_view()); }
  void RegisterDropped() override { told_.Tell(Told::Kind::kDropped, std::string_view()); }

 private:
  Told& told_;
};

}  // namespace

/// A directory handed to a builder. What the builder and the walk's thread both look at is
/// guarded by the SideBySide's lock.
struct SideBySide::Job final : DirectoryTurn {
  Job(SideBySide& owner, Node& at, bool list)
      : side(owner),
        node(at),
        list_below(list),
        told([this] { Wait(); }, side.run_.events, side.sink_),
        events(told, side.run_.events),
        sink(told) {}

  void Wait() override {
    if (told.live()) return;
    {
      std::unique_lock<std::mutex> lock(side.mutex_);
      wants_turn = true;
      ++side.waiting_;
      side.walk_wakes_.notify_one();
      turn_comes_.wait(lock, [this] { return granted; });
      --side.waiting_;
    }
    // Every directory before this one is given out, and the walk's thread waits for this
    // one: what it kept goes out now, the rest as it comes.
    told.GoLive();
  }
  void InOrder(std::function<void()> step) override { steps.push_back(std::move(step)); }
  void ClaimArchiveBytes(int64_t most_bytes) override {
    std::unique_lock<std::mutex> lock(side.mutex_);
    // Told first: the directories after this one count on it.
    claim_told = true;
    claimed = most_bytes;
    side.claims_change_.notify_all();
    Claim outcome = Claim::kRefused;
    if (most_bytes >= 0) {
      outcome = side.ClaimFor(node, most_bytes);
      if (outcome == Claim::kPending) {
        // Waiting frees its place for a directory before it, which it waits for.
        ++side.waiting_;
        side.walk_wakes_.notify_one();
        side.claims_change_.wait(lock, [&] {
          outcome = side.ClaimFor(node, most_bytes);
          return outcome != Claim::kPending;
        });
        --side.waiting_;
      }
    }
    claim_granted = outcome == Claim::kClaimed;
  }
  void WaitForArchiveBudget() override {
    if (claim_granted) return;
    Wait();
  }
  void Listed() override {
    // Right after the directory's search its listing gives the sub-directories at once.
    if (list_below && !below_told) TellBelow(ListSubDirectories(side.run_.disk, Path()));
  }

  const std::string& Path() const;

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
      outcome = BuildRegister(context, side.labels_, Path(), /*is_main=*/false,
                              side.directory_list_, side.sink_ != nullptr ? &sink : nullptr);
    } catch (RunStop& fatal) {
      // The disk's failure that led to a stop naming no cause is this thread's: the walk's
      // thread, which tells the stop, has failures of its own.
      if (fatal.kind == StopKind::kFatal && fatal.cause.path.empty()) {
        const IoError failure = run.disk.LastError();
        if (failure.result != kIoOk) {
          fatal.cause = StopCause{.path = failure.path, .host_path = failure.host_path,
                                  .error = failure.error};
        }
      }
      stop = std::current_exception();
    } catch (...) {
      stop = std::current_exception();
    }
    // A directory left out before its search still has its sub-directories; one that went
    // has none, and after a stop the walk goes no further.
    if (list_below && !below_told) {
      TellBelow(outcome != RegisterOutcome::kGone && !stop ? ListSubDirectories(run.disk, Path())
                                                           : std::vector<std::string>());
    }
    std::lock_guard<std::mutex> lock(side.mutex_);
    done = true;
    --side.running_;
    side.walk_wakes_.notify_one();
    side.claims_change_.notify_all();
  }

  void TellBelow(std::vector<std::string> names) {
    below_told = true;
    std::lock_guard<std::mutex> lock(side.mutex_);
    below = std::move(names);
    side.listed_.push_back(&node);
    side.walk_wakes_.notify_one();
  }

  SideBySide& side;
  Node& node;
  const bool list_below;  // its sub-directories are wanted (by the walk, or for a warning)
  bool below_told = false;  // the builder's own
  bool claim_granted = false;  // the builder's own: its archives were claimed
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
  std::condition_variable turn_comes_;  // granted
  bool claim_told = false;  // what its archives count at most against the budget
  int64_t claimed = -1;     // negative: it cannot be told
  std::vector<std::string> below;
  // What the budget of /D had used before the turn, when it was had.
  int64_t archive_bytes_before = 0;
  int64_t archives_unread_before = 0;
};

/// One directory of the walk, in the walk's order (depth first, each directory's
/// sub-directories in the order the disk gives them): known once its parent's builder
/// listed it. A node without a path is the warning that a directory's sub-directories lie
/// too deep.
struct SideBySide::Node {
  std::string path;
  size_t level = 0;  // 1 for a sub-directory of the walk's top
  std::unique_ptr<Job> job;  // once handed to a builder
  bool expanded = false;     // its sub-directories are in the order (or told too deep)
  std::string too_deep;      // a warning's directory
  std::list<Node>::iterator at;  // its own place in the order
};

const std::string& SideBySide::Job::Path() const { return node.path; }

SideBySide::SideBySide(RunContext& run, const LabelList& labels, OutputFile* directory_list,
                       RegisterSink* sink)
    : run_(run),
      labels_(labels),
      directory_list_(directory_list),
      sink_(sink),
      // Half the threads work at once; the others take the place of those that wait (for
      // their turn, or for a directory before them), and one stays for the walk's oldest,
      // so that none waits for a thread that a waiting one holds.
      threads_(std::max<size_t>(1, size_t{run.builders->size()} / 2)),
      most_running_(std::max<size_t>(1, size_t{run.builders->size()} - 1)),
      window_(kWindowPerThread * threads_) {}

SideBySide::~SideBySide() {
  // After a stop: the builders under way finish, and what they did is told (nothing else).
  // None waits any longer for a directory that no builder will take.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    claims_change_.notify_all();
  }
  for (Node& node : order_) {
    if (!node.job) continue;
    Job& job = *node.job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      job.granted = true;
      job.turn_comes_.notify_one();
      walk_wakes_.wait(lock, [&] { return job.done; });
    }
    try {
      if (!job.told.live()) job.told.TellKept();
    } catch (...) {
      // Told what could be; the stop under way is the run's end.
    }
  }
}

void SideBySide::Walk(const std::string& top, bool whole_tree) {
  whole_tree_ = whole_tree;
  for (std::string& name : ListSubDirectories(run_.disk, top)) {
    Node node;
    node.path = top + "\\" + name;
    node.level = 1;
    if (!Walked(node.path)) continue;
    order_.push_back(std::move(node));
    order_.back().at = std::prev(order_.end());
  }
  DiskSpeedHints* const hints = run_.disk.speed_hints();
  std::vector<std::pair<std::string, size_t>> open;  // given out, the directories below to come
  auto close_down_to = [&](size_t level) {
    while (!open.empty() && open.back().second >= level) {
      if (hints) hints->DoneWithDirectory(open.back().first);
      open.pop_back();
    }
  };
  std::unique_lock<std::mutex> lock(mutex_);
  while (!order_.empty()) {
    TakeListed();
    HandOver();
    Node& oldest = order_.front();
    if (!oldest.too_deep.empty()) {
      lock.unlock();
      WarnTooDeep(run_, oldest.too_deep);
      lock.lock();
      order_.pop_front();
      continue;
    }
    Job& job = *oldest.job;
    if (job.done && oldest.expanded) {
      lock.unlock();
      StopIfTerminated();
      Commit(job);
      close_down_to(oldest.level);
      open.emplace_back(oldest.path, oldest.level);
      lock.lock();
      --in_flight_;
      order_.pop_front();
      continue;
    }
    if (job.wants_turn && !job.granted) {
      // Every directory before it is given out: the budget is what they left.
      job.archive_bytes_before = run_.counters.archive_bytes;
      job.archives_unread_before = run_.counters.archives_unread;
      job.counters.archive_bytes += job.archive_bytes_before;
      job.counters.archives_unread += job.archives_unread_before;
      job.granted = true;
      job.turn_comes_.notify_one();
    }
    walk_wakes_.wait(lock);
  }
  lock.unlock();
  close_down_to(0);
}

SideBySide::Claim SideBySide::ClaimFor(const Node& node, int64_t most_bytes) const {
  // The directories before it in the walk's order: each has told what it may count (one
  // done counts what it did), and all of it together the budget holds.
  if (stopping_) return Claim::kRefused;
  int64_t total = archive_bytes_given_out_ + most_bytes;
  for (const Node& before : order_) {
    if (&before == &node) break;
    if (!before.too_deep.empty()) continue;
    if (!before.job) return Claim::kPending;  // handed over soon
    const Job& job = *before.job;
    if (job.done) {
      total += job.counters.archive_bytes - job.archive_bytes_before;
      continue;
    }
    if (!job.claim_told) return Claim::kPending;
    if (job.claimed < 0) return Claim::kRefused;  // it reads archives in its turn
    total += job.claimed;
  }
  return total <= run_.settings.archive_budget ? Claim::kClaimed : Claim::kRefused;
}

bool SideBySide::Walked(const std::string& path) const {
  // The web site's own directory is no part of the area.
  return run_.left_out_directory.empty() || DosUpCaseText(path) != run_.left_out_directory;
}

void SideBySide::TakeListed() {
  for (Node* node : listed_) {
    node->expanded = true;
    std::vector<std::string> below = std::move(node->job->below);
    if (!whole_tree_ || below.empty()) continue;
    // Right after the directory in the walk's order come the trees below it.
    auto after = std::next(node->at);
    if (node->level >= kMostWalkLevels) {
      Node warning;
      warning.too_deep = node->path;
      order_.insert(after, std::move(warning));
      continue;
    }
    for (std::string& name : below) {
      Node child;
      child.path = node->path + "\\" + name;
      child.level = node->level + 1;
      if (!Walked(child.path)) continue;
      auto at = order_.insert(after, std::move(child));
      at->at = at;
    }
  }
  listed_.clear();
}

void SideBySide::HandOver() {
  // The first ones not handed over, in the walk's order, while a thread is free and the
  // window has room; the oldest always goes. What lies before them in the order was handed
  // over and is at work or done: no more than the window.
  for (auto it = order_.begin(); it != order_.end(); ++it) {
    Node& node = *it;
    if (node.job || !node.too_deep.empty()) continue;
    const bool room = running_ - waiting_ < threads_ && running_ < most_running_ &&
                      in_flight_ < window_;
    if (!room && it != order_.begin()) break;
    node.job = std::make_unique<Job>(*this, node, whole_tree_);
    if (!whole_tree_) node.expanded = true;
    ++in_flight_;
    ++running_;
    Job* started = node.job.get();
    run_.builders->Submit([started] { started->Run(); });
  }
}

void SideBySide::Commit(Job& job) {
  ShowWorkingDirectory(run_.screen, job.Path());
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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    archive_bytes_given_out_ = total.archive_bytes;
    claims_change_.notify_all();
  }
  total.archives_unread += c.archives_unread - job.archives_unread_before;
  if (job.stop) std::rethrow_exception(job.stop);
  for (const auto& step : job.steps) step();
}
