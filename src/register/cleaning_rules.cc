#include "register/cleaning_rules.h"

#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/stops.h"
#include "core/termination.h"
#include "core/text.h"
#include "register/left_out.h"
#include "disk/disk_interface.h"

namespace {

/// The rules look at this many characters of a line.
constexpr size_t kRuleLineLength = 255;

/// The passes end after this many examined lines that stay in the file.
constexpr int kExaminedLines = 10;

/// The text of a line read whole, without its line end and cut to what the rules look at.
std::string LineText(const std::string& raw) {
  size_t n = raw.size();
  if (n >= 2 && raw[n - 2] == '\r' && raw[n - 1] == '\n') {
    n -= 2;
  } else if (n >= 1 && (raw[n - 1] == '\r' || raw[n - 1] == '\n')) {
    n -= 1;
  }
  return raw.substr(0, std::min(n, kRuleLineLength));
}

bool BeginsWith(const std::string& text, const std::string& pattern) {
  return text.size() >= pattern.size() && text.compare(0, pattern.size(), pattern) == 0;
}

/// The first of the patterns that the text holds anywhere, or null.
const std::string* HeldPattern(const std::string& text, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    if (text.find(pattern) != std::string::npos) return &pattern;
  }
  return nullptr;
}

/// A control character that text does not hold (TAB, LF, FF, CR and Ctrl-Z it may).
bool HoldsBinaryMark(const std::string& raw) {
  for (char c : raw) {
    unsigned char code = static_cast<unsigned char>(c);
    if (code < 32 && code != 9 && code != 10 && code != 12 && code != 13 && code != 26) {
      return true;
    }
  }
  return false;
}

/// The first of the patterns that the text begins with, or null.
const std::string* LeadingPattern(const std::string& text,
                                  const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    if (BeginsWith(text, pattern)) return &pattern;
  }
  return nullptr;
}

/// The pass. With `out`, every line that stays is written there as the pass goes (the
/// rewrite); the rest of the file after the pass's end is left unread.
TextFindings RunPass(InputFile& in, const RunSettings& settings, TextPass pass, bool may_cut,
                     OutputFile* out) {
  const bool scan = pass == TextPass::kScan;
  TextFindings found;
  int examined = 0;
  int64_t lines_left = 0;
  std::string first;
  bool binary_mark = false;
  std::string raw, next;
  while (in.ReadLineHead(&raw)) {
    std::string text = LineText(raw);
    if (scan) {
      binary_mark = binary_mark || HoldsBinaryMark(raw);
      // Blank and one-character lines are passed over, unless one is the file's last line.
      while (text.size() < 2 && in.ReadLineHead(&next)) {
        if (out) out->Write(raw);
        raw.swap(next);
        text = LineText(raw);
        binary_mark = binary_mark || HoldsBinaryMark(raw);
      }
    }
    ++examined;
    if (scan && first.empty()) first = text;

    const std::string upper = UpCaseText(text);
    if (const std::string* pattern = HeldPattern(upper, settings.delete_file_patterns)) {
      found.erase = true;
      found.delete_pattern = *pattern;
      break;
    }
    if (const std::string* pattern = LeadingPattern(upper, settings.remove_line_patterns)) {
      if (may_cut) {
        std::vector<std::string>& met = found.remove_patterns;
        if (std::find(met.begin(), met.end(), *pattern) == met.end()) met.push_back(*pattern);
        ++found.lines_removed;
        --examined;
        continue;
      }
      ++lines_left;
    }

    if (out) {
      out->Write(raw);
      in.CopyRestOfLine(out);
    }
    if (scan && found.description.empty()) {
      for (const std::string& pattern : settings.description_line_patterns) {
        if (!BeginsWith(upper, pattern)) continue;
        const size_t start = text.find_first_not_of(' ', pattern.size());
        if (start != std::string::npos) {
          found.description = text.substr(start);
          break;
        }
      }
    }
    if (examined == kExaminedLines) break;
  }
  if (scan && found.description.empty() && settings.use_first_line) {
    found.description = first;
    found.first_line = true;
  }
  if (found.erase) {  // nothing is cut from a file that goes
    found.lines_removed = 0;
    found.remove_patterns.clear();
  }
  if (lines_left > 0 && !found.erase) found.lines_left = LeftAloneReason::kBinary;
  found.plain_text = scan && !binary_mark;
  return found;
}

/// What a cleaning pass found, made into a file left as it is because it changed, or is
/// open elsewhere, while the run would rewrite it: nothing was cut this run.
void LeaveChanging(TextFindings* found) {
  found->lines_removed = 0;
  found->remove_patterns.clear();
  found->lines_left = LeftAloneReason::kChanging;
}

/// The directory part of a path ("" for a bare name).
std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// The cleaned copy could not be made or put in place (`result`); see LeaveDirectoryOut.
[[noreturn]] void CannotMakeCopy(int result, const std::string& path) {
  LeaveDirectoryOut(result, path, "the cleaned copy could not be put in place",
                    FatalCode::kTempFile, /*step_code=*/0);
}

/// The findings of a file that did not open (`result`); the disk's own fault stops the run.
TextFindings NotOpened(DiskInterface& disk, const std::string& path, int result) {
  if (IsDiskFault(result)) FatalError(FatalCode::kTextFile, 0, CauseOf(disk, path, result));
  TextFindings found;
  found.open_result = result;
  return found;
}

/// The cleaned copy being written. Unless Commit has put it in place of the file, it is
/// closed and erased when it goes, also when a stop unwinds the run.
class CleanedCopy {
 public:
  CleanedCopy(DiskInterface& disk, const std::string& path)
      : disk_(disk), path_(path), copy_(DirectoryPart(path) + kCleanedCopyName) {
    int result = kIoOk;
    out_ = disk_.Create(copy_, &result);
    if (!out_) CannotMakeCopy(result, copy_);
  }
  ~CleanedCopy() {
    if (done_) return;
    if (out_) out_->Close();
    out_.reset();
    disk_.Erase(copy_);
  }
  CleanedCopy(const CleanedCopy&) = delete;
  CleanedCopy& operator=(const CleanedCopy&) = delete;

  OutputFile* out() { return out_.get(); }

  /// Closes the copy and puts it in place of the file in one step, the file having been
  /// `was` before it was read (null: not known); stops the run when either fails (the file
  /// then stays as it was). False, the copy going and the file staying as it is, when the
  /// file is open in another process or changed since (an upload still arriving).
  bool Commit(const FileIdentity* was) {
    const int closed = out_->Close();
    out_.reset();
    const int replaced = closed != kIoOk ? closed : disk_.ReplaceOriginal(copy_, path_, was);
    if (replaced == kIoSharingViolation) return false;
    if (replaced != kIoOk) CannotMakeCopy(replaced, path_);
    done_ = true;
    return true;
  }

 private:
  DiskInterface& disk_;
  std::string path_;
  std::string copy_;
  std::unique_ptr<OutputFile> out_;
  bool done_ = false;
};

/// The pass over `in` with every line that stays written to `out`, then the rest of the
/// file as it stands; `each_piece` is called before each piece of the rest. False when the
/// file is to be erased (the rest is not copied) or could not be read whole.
template <class EachPiece>
bool CopyWithoutCutLines(InputFile& in, const RunSettings& settings, TextPass pass,
                         OutputFile* out, TextFindings* found, const EachPiece& each_piece) {
  *found = RunPass(in, settings, pass, /*may_cut=*/true, out);
  if (found->erase) return false;
  char buffer[16 * 1024];
  for (;;) {
    each_piece();
    const size_t got = in.ReadBytes(buffer, sizeof buffer);
    if (got == 0) break;
    out->WriteBytes(buffer, got);
  }
  return in.Error() == 0;
}

/// Bytes written to a string, at most `most` of them (more make it fail).
class BoundedText : public OutputFile {
 public:
  BoundedText(std::string* bytes, size_t most) : bytes_(bytes), most_(most) {}
  void Write(const std::string& text) override { WriteBytes(text.data(), text.size()); }
  void WriteBytes(const char* data, size_t size) override {
    if (over_ || size > most_ - bytes_->size()) {
      over_ = true;
      return;
    }
    bytes_->append(data, size);
  }
  void Flush() override {}
  int Close() override { return over_ ? kIoWriteFault : kIoOk; }
  bool over() const { return over_; }

 private:
  std::string* bytes_;
  size_t most_;
  bool over_ = false;
};

/// Writes the file anew without the removed lines, beside it, and puts the copy in its
/// place; gives what the pass over the file found this time.
TextFindings Rewrite(DiskInterface& disk, const RunSettings& settings, const std::string& path,
                     TextPass pass) {
  int result = kIoOk;
  // Taken first: whatever changes after it keeps the copy out of the file's place.
  FileIdentity was;
  const bool known = disk.GetFileIdentity(path, &was);
  std::unique_ptr<InputFile> in = disk.OpenRead(path, &result);
  if (!in) return NotOpened(disk, path, result);
  CleanedCopy copy(disk, path);
  TextFindings found;
  const bool whole =
      CopyWithoutCutLines(*in, settings, pass, copy.out(), &found, [] { StopIfTerminated(); });
  if (found.erase) return found;  // the copy goes; the builder erases the file
  // A copy that did not come out whole would lose the rest of the text: the file stays.
  if (!whole) FatalError(FatalCode::kTempFile);
  in.reset();  // the run holds the file open no longer: see ReplaceOriginal
  if (!copy.Commit(known ? &was : nullptr)) LeaveChanging(&found);
  return found;
}

/// Puts the cleaned text that a reader ahead made of the file as it was `was` in place of
/// the file, as Rewrite does; false when it stays as it is (see CleanedCopy::Commit).
bool RewriteAs(DiskInterface& disk, const std::string& path, const std::string& cleaned,
               const FileIdentity& was) {
  StopIfTerminated();  // as before the first piece a rewrite copies
  CleanedCopy copy(disk, path);
  copy.out()->WriteBytes(cleaned.data(), cleaned.size());
  return copy.Commit(&was);
}

/// True when `ahead` is a reading of this pass of the file that `path` holds now.
bool StillValid(DiskInterface& disk, const std::string& path, TextPass pass,
                const TextReading* ahead) {
  if (ahead == nullptr || ahead->pass != pass) return false;
  FileIdentity now;
  return disk.GetFileIdentity(path, &now) && now == ahead->identity;
}

/// Reads the file at `path` now, as a reader ahead of the run would.
TextFindings ReadAndExamine(DiskInterface& disk, const RunSettings& settings,
                            const std::string& path, TextPass pass, bool binary_kind,
                            bool read_only) {
  int result = kIoOk;
  std::unique_ptr<InputFile> in = disk.OpenRead(path, &result);
  if (!in) return NotOpened(disk, path, result);
  TextFindings found;
  if (ExamineAreaFile(*in, settings, pass, binary_kind, read_only, &found)) return found;
  in = disk.OpenRead(path, &result);
  if (!in) return NotOpened(disk, path, result);
  return ExamineAreaText(*in, settings, pass, found.binary, read_only);
}

TextFindings CleanTextFile(DiskInterface& disk, const RunSettings& settings,
                           const std::string& path, TextPass pass, bool binary_kind,
                           const TextReading* ahead) {
  TextFindings found;
  if (StillValid(disk, path, pass, ahead)) {
    // The identity holds the attribute: a file made read-only since is read again.
    found = ahead->findings;
    found.identified = true;
    found.identity = ahead->identity;
    if (ahead->cleaned && !found.erase && found.lines_removed > 0) {
      if (!RewriteAs(disk, path, *ahead->cleaned, ahead->identity)) LeaveChanging(&found);
      return found;
    }
  } else if (FileIdentity before; disk.GetFileIdentity(path, &before)) {
    // A regular file (not a link), as it is before it is read.
    found = ReadAndExamine(disk, settings, path, pass, binary_kind, before.read_only);
    found.identified = found.open_result == kIoOk;
    found.identity = before;
  } else {
    // Only regular files are read: a fifo or a device could block the run.
    const int attr = disk.GetAttributes(path);
    if (attr >= 0 && (attr & (kAttrSystem | kAttrDirectory | kAttrVolume)) != 0) return {};
    const bool read_only = attr >= 0 && (attr & kAttrReadOnly) != 0;
    found = ReadAndExamine(disk, settings, path, pass, binary_kind, read_only);
  }
  if (found.erase || found.lines_removed == 0 || found.open_result != kIoOk) return found;
  return Rewrite(disk, settings, path, pass);
}

}  // namespace

TextFindings ExamineText(InputFile& in, const RunSettings& settings, TextPass pass,
                         bool may_cut) {
  return RunPass(in, settings, pass, may_cut, nullptr);
}

bool HeadHoldsNul(InputFile& in) {
  char head[kBinaryHeadBytes];
  const size_t got = in.ReadBytes(head, sizeof head);
  return std::memchr(head, '\0', got) != nullptr;
}

TextFindings ExamineAreaText(InputFile& in, const RunSettings& settings, TextPass pass,
                             bool binary, bool read_only) {
  TextFindings found;
  if (binary && pass == TextPass::kScan) {
    found.binary = true;
    return found;
  }
  found = ExamineText(in, settings, pass, /*may_cut=*/!binary && !read_only);
  found.binary = binary;
  if (found.lines_left && !binary) found.lines_left = LeftAloneReason::kReadOnly;
  return found;
}

bool ExamineAreaFile(InputFile& in, const RunSettings& settings, TextPass pass,
                     bool binary_kind, bool read_only, TextFindings* found) {
  const bool binary = binary_kind || HeadHoldsNul(in);
  if ((!binary || pass != TextPass::kScan) && in.Seek(0, SEEK_SET) != 0) {
    *found = TextFindings();
    found->binary = binary;
    return false;
  }
  *found = ExamineAreaText(in, settings, pass, binary, read_only);
  return true;
}

bool CleanedText(InputFile& in, const RunSettings& settings, TextPass pass, size_t most,
                 std::string* bytes, TextFindings* found) {
  bytes->clear();
  BoundedText out(bytes, most);
  const bool whole = CopyWithoutCutLines(in, settings, pass, &out, found, [&] {});
  return whole && !out.over();
}

TextFindings ScanTextFile(DiskInterface& disk, const RunSettings& settings,
                          const std::string& path, const TextReading* ahead) {
  return CleanTextFile(disk, settings, path, TextPass::kScan, /*binary_kind=*/false, ahead);
}

TextFindings CheckTextFileLines(DiskInterface& disk, const RunSettings& settings,
                                const std::string& path, bool binary_kind,
                                const TextReading* ahead) {
  return CleanTextFile(disk, settings, path, TextPass::kCheck, binary_kind, ahead);
}
