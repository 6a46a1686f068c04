#ifndef QUILLDEX_REGISTER_SIDE_BY_SIDE_H_
#define QUILLDEX_REGISTER_SIDE_BY_SIDE_H_

#include <condition_variable>
#include <cstddef>
#include <list>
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

  /// Builds the register of every sub-directory of `top` and, with `whole_tree`, of the
  /// trees below them (down to kMostWalkLevels levels), depth first, and gives out what
  /// each did in that order. A directory's sub-directories come from its builder's
  /// listing; the builders take the directories known as soon as they are, the oldest
  /// first. Throws a builder's stop in its place.
  void Walk(const std::string& top, bool whole_tree);

  struct Job;
  struct Node;
  /// Of a directory's archives against the budget of /D (see DirectoryTurn).
  enum class Claim { kPending, kClaimed, kRefused };

 private:
  /// Whether the directories before `node` leave room in the budget for `most_bytes` more,
  /// whatever they count; kPending while one of them at work has not told. Under the lock.
  Claim ClaimFor(const Node& node, int64_t most_bytes) const;
  /// Puts the sub-directories that builders listed in the walk's order.
  void TakeListed();
  /// Hands directories to builders, in the walk's order, while the window has room.
  void HandOver();
  bool Walked(const std::string& path) const;
  void Commit(Job& job);

  RunContext& run_;
  const LabelList& labels_;
  OutputFile* directory_list_;
  RegisterSink* sink_;
  /// Directories done and not yet given out, a few for each thread: what they told is
  /// kept meanwhile.
  static constexpr size_t kWindowPerThread = 2;
  size_t threads_;       // directories at work at once, but those that wait
  size_t most_running_;  // directories handed over and not done at once
  size_t window_;        // directories handed over and not given out at once
  bool whole_tree_ = false;
  std::list<Node> order_;  // the directories known and not given out, in the walk's order
  size_t in_flight_ = 0;  // handed over and not given out
  size_t running_ = 0;    // handed over and not done, under the lock
  size_t waiting_ = 0;    // of them, waiting for their turn or the ones before, likewise
  std::mutex mutex_;
  // The walk's thread waits for a builder to be done, to list, or to wait for its turn;
  // builders waiting for their claims, for the ones before them to tell or be given out.
  std::condition_variable walk_wakes_;
  std::condition_variable claims_change_;
  std::vector<Node*> listed_;  // whose builders told their sub-directories, under the lock
  int64_t archive_bytes_given_out_ = 0;  // the run's, under the lock
  bool stopping_ = false;                // a stop unwinds the walk, under the lock
};

#endif  // QUILLDEX_REGISTER_SIDE_BY_SIDE_H_
