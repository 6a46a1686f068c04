#include "register/cleaning_rules.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "console/console_input.h"
#include "console/status_screen.h"
#include "platform/disk_interface.h"
#include "platform/dos_services.h"
#include "run/run_settings.h"
#include "run/stops.h"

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

/// Puts the temporary copy back under the file's own name after the new file was dropped,
/// then stops the run.
[[noreturn]] void RestoreAndStop(const std::string& path) {
  DiskInterface& disk = *Dos().disk;
  disk.Erase(path);
  disk.Rename(kTempFileName, path);
  FatalError(4);
}

/// One pass over the head of a text file.
class CleaningPass {
 public:
  CleaningPass(const std::string& path, bool scan) : path_(path), scan_(scan) {}

  void Run(std::string* description);

 private:
  void StartRewrite();
  void Finish();

  std::string path_;
  bool scan_;                          // ScanTextFile; else CheckTextFileLines
  std::unique_ptr<InputFile> in_;      // the file, or its temporary copy once rewriting
  std::unique_ptr<OutputFile> out_;    // the new file while rewriting
  int64_t lines_read_ = 0;             // lines read from the file so far
  int64_t removed_ = 0;
};

void CleaningPass::Run(std::string* description) {
  DiskInterface& disk = *Dos().disk;
  const RunSettings& settings = Settings();
  DeleteFlag() = false;

  // Only regular files are read: a fifo or a device could block the run.
  const int attr = disk.GetAttributes(path_);
  if (attr >= 0 && (attr & (kAttrSystem | kAttrDirectory | kAttrVolume)) != 0) return;

  int result = kIoOk;
  in_ = disk.OpenRead(path_, &result);
  if (!in_) FatalError(7);

  int examined = 0;
  std::string first;
  std::string raw, next;
  bool stop = false;
  while (!stop && in_->ReadLineHead(&raw)) {
    ++lines_read_;
    std::string text = LineText(raw);
    if (scan_) {
      // Blank and one-character lines are passed over, unless one is the file's last line.
      while (text.size() < 2 && in_->ReadLineHead(&next)) {
        if (out_) out_->Write(raw);
        raw.swap(next);
        ++lines_read_;
        text = LineText(raw);
      }
    }
    ++examined;
    if (scan_ && first.empty()) first = text;

    const std::string upper = UpCaseText(text);
    for (const std::string& pattern : settings.DeleteFilePatterns) {
      if (upper.find(pattern) != std::string::npos) {
        DeleteFlag() = true;
        stop = true;
        break;
      }
    }
    if (DeleteFlag()) continue;

    bool removed = false;
    for (const std::string& pattern : settings.RemoveLinePatterns) {
      if (BeginsWith(upper, pattern)) {
        removed = true;
        break;
      }
    }
    if (removed) {
      CountAndShow('R');
      ++removed_;
      --examined;
      if (!out_) StartRewrite();
      continue;
    }

    if (out_) {
      out_->Write(raw);
      in_->CopyRestOfLine(out_.get());
    }
    if (scan_ && description->empty()) {
      for (const std::string& pattern : settings.DescriptionLinePatterns) {
        if (!BeginsWith(upper, pattern)) continue;
        const size_t start = text.find_first_not_of(' ', pattern.size());
        if (start != std::string::npos) {
          *description = text.substr(start);
          break;
        }
      }
    }
    if (examined == kExaminedLines) stop = true;
  }

  if (scan_ && description->empty() && settings.UseFirstLine) *description = first;
  Finish();
}

void CleaningPass::StartRewrite() {
  DiskInterface& disk = *Dos().disk;
  in_.reset();
  if (disk.Rename(path_, kTempFileName) != kIoOk) FatalError(4);
  int result = kIoOk;
  out_ = disk.Create(path_, &result);
  if (!out_) {
    // Nothing of the file is lost: its copy goes back under its own name.
    disk.Rename(kTempFileName, path_);
    FatalError(4);
  }
  in_ = disk.OpenRead(kTempFileName, &result);
  if (!in_) {
    out_->Close();
    out_.reset();
    RestoreAndStop(path_);
  }
  // The lines before the removed one go over as they are; the removed line is dropped.
  std::string raw;
  for (int64_t i = 1; i < lines_read_ && in_->ReadLineHead(&raw); ++i) {
    out_->Write(raw);
    in_->CopyRestOfLine(out_.get());
  }
  in_->ReadLineHead(&raw);
}

void CleaningPass::Finish() {
  DiskInterface& disk = *Dos().disk;
  if (out_) {
    if (!DeleteFlag()) {
      std::vector<char> buffer(64 * 1024);
      for (;;) {
        const size_t got = in_->ReadBytes(buffer.data(), buffer.size());
        if (got == 0) break;
        out_->Write(std::string(buffer.data(), got));
      }
    }
    const bool read_failed = in_->Error() != 0;
    const int closed = out_->Close();
    out_.reset();
    in_.reset();
    // A new file that did not come out whole would lose the rest of the text: keep the copy.
    if (!DeleteFlag() && (read_failed || closed != kIoOk)) RestoreAndStop(path_);
    disk.Erase(kTempFileName);
  } else {
    in_.reset();
  }
  if (DeleteFlag()) {
    // Lines cut from a file that goes anyway are not counted.
    Counters().LinesRemoved -= removed_ + 1;
    CountAndShow('R');
  }
}

}  // namespace

bool& DeleteFlag() {
  static bool flag = false;
  return flag;
}

void ScanTextFile(const std::string& path, std::string* description) {
  CleaningPass(path, /*scan=*/true).Run(description);
}

void CheckTextFileLines(const std::string& path) {
  std::string unused;
  CleaningPass(path, /*scan=*/false).Run(&unused);
}
