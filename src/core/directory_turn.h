#ifndef QUILLDEX_CORE_DIRECTORY_TURN_H_
#define QUILLDEX_CORE_DIRECTORY_TURN_H_

#include <cstdint>
#include <functional>

/// A directory's place in the walk's order while several directories' registers are built
/// at once: what the builder tells and writes is kept, and given out in that order once
/// every directory before it is done. What cannot wait so (a step whose outcome depends on
/// what the directories before it did) waits for the turn instead.
class DirectoryTurn {
 public:
  virtual ~DirectoryTurn() = default;
  /// Returns once every directory before this one is done; from then on what the builder
  /// tells goes out at once. Returns at once when the turn is had already.
  virtual void Wait() = 0;
  /// `step` is done on the walk's thread, in the walk's order, when the directory's
  /// register is done (not when its builder stopped).
  virtual void InOrder(std::function<void()> step) = 0;
  /// The directory's files were just searched (its listing is fresh).
  virtual void Listed() {}
  /// With /D: the directory's archives count at most `most_bytes` against the budget
  /// (negative: it cannot be told before they are read). When the budget holds them
  /// whatever the directories before it count, they need not wait for the turn.
  virtual void ClaimArchiveBytes(int64_t /*most_bytes*/) {}
  /// Before an archive counts against the budget: waits for the turn, unless the
  /// directory's archives were claimed.
  virtual void WaitForArchiveBudget() { Wait(); }
};

#endif  // QUILLDEX_CORE_DIRECTORY_TURN_H_
