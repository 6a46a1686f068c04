#ifndef QUILLDEX_TRIAL_TRIAL_FILES_H_
#define QUILLDEX_TRIAL_TRIAL_FILES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_interface.h"
#include "trial/packed_text.h"
#include "trial/trial_disk.h"

// The files of a trial: what it wrote, read and written in memory (packed, spilt when big),
// and the files of the disk below with the lines the trial cut left out.

/// Reading what the trial wrote to a file, by the same line rules as a host file.
std::unique_ptr<InputFile> PackedInputFile(std::shared_ptr<PackedText> written);

/// Writing into a file of the trial; nothing is buffered, so readers see every byte at once.
std::unique_ptr<OutputFile> TrialOutputFile(std::shared_ptr<TrialDisk::File> file,
                                            SpillFile* spill);

/// Finds the lines of a file whose removal leaves the bytes fed to it: each line is either
/// the next bytes fed or cut. The bytes come in parts; at most a part and a line are held.
class CutFinder {
 public:
  /// `may_cut`: how many bytes the lines cut come to, when they are what was left out.
  CutFinder(InputFile& below, int64_t may_cut) : below_(below), may_cut_(may_cut) {}
  void Feed(const std::string& part) {
    if (failed_) return;
    pending_.erase(0, used_);
    used_ = 0;
    pending_ += part;
    Match(false);
  }
  /// After the last part: true when the file was read whole and every byte fed matched.
  bool Finish() {
    if (!failed_) Match(true);
    return !failed_ && used_ == pending_.size() && below_.Error() == 0;
  }
  std::vector<TrialDisk::Range>& cut() { return cut_; }
  int64_t size() const { return below_at_; }

 private:
  void Match(bool last) {
    for (;;) {
      if (!has_line_) {
        if (!below_.ReadRawLine(&line_)) {
          failed_ = used_ < pending_.size();  // bytes fed that no line holds
          return;
        }
        has_line_ = true;
      }
      const size_t left = pending_.size() - used_;
      const size_t n = std::min(left, line_.size());
      const bool same = pending_.compare(used_, n, line_, 0, n) == 0;
      if (same && left < line_.size() && !last) return;  // it may go on in the next part
      const int64_t next = below_at_ + static_cast<int64_t>(line_.size());
      if (same && left >= line_.size()) {
        used_ += line_.size();
      } else {
        may_cut_ -= static_cast<int64_t>(line_.size());
        if (may_cut_ < 0) {  // more is cut than was left out: those are other bytes
          failed_ = true;
          return;
        }
        if (!cut_.empty() && cut_.back().end == below_at_) {
          cut_.back().end = next;
        } else {
          cut_.push_back({below_at_, next});
        }
      }
      below_at_ = next;
      has_line_ = false;
    }
  }

  InputFile& below_;
  int64_t may_cut_;
  std::string pending_, line_;
  size_t used_ = 0;
  bool has_line_ = false;
  bool failed_ = false;
  int64_t below_at_ = 0;
  std::vector<TrialDisk::Range> cut_;
};

#endif  // QUILLDEX_TRIAL_TRIAL_FILES_H_
