#ifndef QUILLDEX_TRIAL_SPILL_FILE_H_
#define QUILLDEX_TRIAL_SPILL_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

/// A temporary file without a name, for bytes that need not stay in memory: appended to,
/// read back at any place, and gone with the process however it ends. Made in the host's
/// temporary directory: anonymous from the start (O_TMPFILE) where its file system allows,
/// else under a random name unlinked at once, but then never in or below `avoid` (the run's
/// current directory), whose directory dates must not change.
class SpillFile {
 public:
  /// A spill file in `directory` (empty: $TMPDIR when it is an absolute path, else /tmp),
  /// or null when none can be made there.
  static std::unique_ptr<SpillFile> Make(const std::string& directory, const std::string& avoid);
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  /// Appends `size` bytes and gives where they begin; -1 when they could not all be
  /// written (a full disk), and then nothing counts as written.
  int64_t Append(const char* data, size_t size);
  /// Reads `size` bytes back from `at`; false when the host fails to give them all.
  bool ReadAt(int64_t at, char* data, size_t size) const;
  /// The bytes appended so far.
  int64_t size() const { return end_; }

 private:
  explicit SpillFile(int fd) : fd_(fd) {}
  int fd_;
  int64_t end_ = 0;
};

#endif  // QUILLDEX_TRIAL_SPILL_FILE_H_
