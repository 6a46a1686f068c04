#include "register/cleaning_rules.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/stops.h"
#include "core/text.h"
#include "platform/disk_interface.h"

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

bool HoldsAny(const std::string& text, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    if (text.find(pattern) != std::string::npos) return true;
  }
  return false;
}

bool BeginsWithAny(const std::string& text, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    if (BeginsWith(text, pattern)) return true;
  }
  return false;
}

/// The pass. With `out`, every line that stays is written there as the pass goes (the
/// rewrite); the rest of the file after the pass's end is left unread.
TextFindings RunPass(InputFile& in, const RunSettings& settings, TextPass pass,
                     OutputFile* out) {
  const bool scan = pass == TextPass::kScan;
  TextFindings found;
  int examined = 0;
  std::string first;
  std::string raw, next;
  while (in.ReadLineHead(&raw)) {
    std::string text = LineText(raw);
    if (scan) {
      // Blank and one-character lines are passed over, unless one is the file's last line.
      while (text.size() < 2 && in.ReadLineHead(&next)) {
        if (out) out->Write(raw);
        raw.swap(next);
        text = LineText(raw);
      }
    }
    ++examined;
    if (scan && first.empty()) first = text;

    const std::string upper = UpCaseText(text);
    if (HoldsAny(upper, settings.delete_file_patterns)) {
      found.erase = true;
      break;
    }
    if (BeginsWithAny(upper, settings.remove_line_patterns)) {
      ++found.lines_removed;
      --examined;
      continue;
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
  if (scan && found.description.empty() && settings.use_first_line) found.description = first;
  if (found.erase) found.lines_removed = 0;  // nothing is cut from a file that goes
  return found;
}

/// Puts the temporary copy back under the file's own name after the new file was dropped,
/// then stops the run.
[[noreturn]] void RestoreAndStop(DiskInterface& disk, const std::string& path) {
  disk.Erase(path);
  disk.Rename(kTempFileName, path);
  FatalError(FatalCode::kTempFile);
}

/// Moves the file to the temporary copy and writes it anew from there without the removed
/// lines; gives what the pass over the copy found.
TextFindings Rewrite(DiskInterface& disk, const RunSettings& settings, const std::string& path,
                     TextPass pass) {
  if (disk.Rename(path, kTempFileName) != kIoOk) FatalError(FatalCode::kTempFile);
  int result = kIoOk;
  std::unique_ptr<OutputFile> out = disk.Create(path, &result);
  if (!out) {
    // Nothing of the file is lost: its copy goes back under its own name.
    disk.Rename(kTempFileName, path);
    FatalError(FatalCode::kTempFile);
  }
  std::unique_ptr<InputFile> in = disk.OpenRead(kTempFileName, &result);
  if (!in) {
    out->Close();
    out.reset();
    RestoreAndStop(disk, path);
  }

  const TextFindings found = RunPass(*in, settings, pass, out.get());
  if (!found.erase) in->CopyToEnd(out.get());
  const bool read_failed = in->Error() != 0;
  const int closed = out->Close();
  out.reset();
  in.reset();
  // A new file that did not come out whole would lose the rest of the text: keep the copy.
  if (!found.erase && (read_failed || closed != kIoOk)) RestoreAndStop(disk, path);
  disk.Erase(kTempFileName);
  return found;
}

TextFindings CleanTextFile(DiskInterface& disk, const RunSettings& settings,
                           const std::string& path, TextPass pass) {
  // Only regular files are read (the disk opens nothing else): a fifo, device or directory
  // that took the name gives nothing.
  int result = kIoOk;
  std::unique_ptr<InputFile> in = disk.OpenRead(path, &result);
  if (!in) {
    const int attr = disk.GetAttributes(path);
    if (attr >= 0 && (attr & (kAttrSystem | kAttrDirectory | kAttrVolume)) != 0) return {};
    FatalError(FatalCode::kTextFile);
  }
  const TextFindings found = ExamineText(*in, settings, pass);
  in.reset();
  if (found.erase || found.lines_removed == 0) return found;
  return Rewrite(disk, settings, path, pass);
}

}  // namespace

TextFindings ExamineText(InputFile& in, const RunSettings& settings, TextPass pass) {
  return RunPass(in, settings, pass, nullptr);
}

TextFindings ScanTextFile(DiskInterface& disk, const RunSettings& settings,
                          const std::string& path) {
  return CleanTextFile(disk, settings, path, TextPass::kScan);
}

TextFindings CheckTextFileLines(DiskInterface& disk, const RunSettings& settings,
                                const std::string& path) {
  return CleanTextFile(disk, settings, path, TextPass::kCheck);
}
