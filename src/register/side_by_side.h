#ifndef QUILLDEX_REGISTER_SIDE_BY_SIDE_H_
#define QUILLDEX_REGISTER_SIDE_BY_SIDE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OutputFile;
class RegisterSink;
struct LabelList;
struct RunContext;

/// Builds the registers of several directories at once, each on one of the run's builder
/// threads, and gives out what each tells and writes (its events, the bytes for the great
/// register, its box line, its counters and the status screen) on the calling thread in the
/// order the directories were handed over, as one builder working in turn would. A
/// directory that cannot be built so (its archives count against the budget the ones
/// before it left, a file goes to the quarantine, it tells much) waits for its turn and
/// then tells as it goes. A stop in a builder is thrown where its directory's turn comes,
/// after what it told; the directories after it are finished and told first, as their
/// builders had begun them.
class SideBySide {
 public:
  /// `run.builders` must be set, and `run.disk` safe for several threads.
  SideBySide(RunContext& run, const LabelList& labels, OutputFile* directory_list,
             RegisterSink* sink);
  /// Waits for every builder; what they told after a stop is given out, nothing thrown.
  ~SideBySide();
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  /// Hands the sub-directory `directory` (a full DOS path) to a builder; first gives out
  /// what the oldest directories told, while too many are under way. `list_below`: the
  /// walk goes down into it (see SubDirectories).
  void Build(const std::string& directory, bool list_below);
  /// The plain sub-directories of the directory handed over last (with `list_below`), as
  /// its listing gave them right after its builder's search (the walk's reading of them
  /// costs no listing of its own); none when it went. Gives out what is done meanwhile.
  std::vector<std::string> SubDirectories();
  /// `step` is done on the calling thread once every directory handed over before is given
  /// out.
  void InOrder(std::function<void()> step);
  /// Gives out everything handed over; throws a builder's stop in its place.
  void Finish();

  struct Job;

 private:
  /// Waits for the oldest item and gives it out.
  void CommitOldest();
  /// Gives out the oldest items as they are done, and grants the oldest its turn when it
  /// waits for it, until `reached` holds (asked under the lock).
  void GiveOutUntil(const std::function<bool()>& reached);
  void Commit(Job& job);

  RunContext& run_;
  const LabelList& labels_;
  OutputFile* directory_list_;
  RegisterSink* sink_;
  size_t window_;
  std::deque<std::unique_ptr<Job>> jobs_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

#endif  // QUILLDEX_REGISTER_SIDE_BY_SIDE_H_
