// A text file scanned and rewritten. The input is a head, a 0 byte and the file. The head's
// first byte chooses the pass (bit 0: the /C check instead of the scan), /F (bit 1), a cleaned
// copy left over by a killed run (bit 2) and, for the check, a binary kind by name (bit 3);
// the rest of the head is the three pattern lists, "|" between the lists and "," between the
// patterns of one list.

#include <algorithm>
#include <memory>

#include "core/text.h"
#include "fuzz_host.h"
#include "disk/disk_interface.h"
#include "register/cleaning_rules.h"

namespace {

/// The upper-cased text the rules compare: the line without its line end, cut to 255.
std::string RuleText(std::string line) {
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
    line.resize(line.size() - 2);
  } else if (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.pop_back();
  }
  line.resize(std::min<size_t>(line.size(), 255));
  return UpCaseText(line);
}

/// The setup's pattern list from a field of the head: upper case, cut and counted as the
/// setup file does.
std::vector<std::string> Patterns(const std::string& field, size_t count, size_t width) {
  std::vector<std::string> patterns;
  for (const std::string& piece : SplitInput(field, ',')) {
    if (piece.empty() || patterns.size() == count) continue;
    patterns.push_back(UpCaseText(piece.substr(0, width)));
  }
  return patterns;
}

bool RemovedByRule(const RunSettings& settings, const std::string& line) {
  const std::string text = RuleText(line);
  for (const std::string& pattern : settings.remove_line_patterns) {
    if (text.compare(0, pattern.size(), pattern) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = InputText(data, size);
  const size_t cut = input.find('\0');
  if (cut == std::string::npos || cut == 0) return 0;
  const uint8_t flags = data[0];
  const std::vector<std::string> fields = SplitInput(input.substr(1, cut - 1), '|');
  const std::string old = input.substr(cut + 1);

  TestHost& host = StartInput();
  RunSettings& s = host.settings;
  s.use_first_line = (flags & 2) != 0;
  s.description_line_patterns = Patterns(fields[0], 10, 14);
  if (fields.size() > 1) s.delete_file_patterns = Patterns(fields[1], 5, 10);
  if (fields.size() > 2) s.remove_line_patterns = Patterns(fields[2], 5, 10);
  const TextPass pass = (flags & 1) ? TextPass::kCheck : TextPass::kScan;
  const bool left_over = (flags & 4) != 0;
  const bool binary_name = pass == TextPass::kCheck && (flags & 8) != 0;
  const std::string copy = std::string("AREA/") + kCleanedCopyName;
  host.MakeDir("AREA");
  if (left_over) host.WriteFile(copy, "left over");
  host.WriteFile("AREA/FILE.TXT", old);
  const bool binary =
      binary_name || old.find('\0') < std::min<size_t>(old.size(), kBinaryHeadBytes);

  // What the pass will find, read without a write.
  TextFindings examined;
  if (!(binary && pass == TextPass::kScan)) {
    int result = 0;
    std::unique_ptr<InputFile> in = host.disk->OpenRead("C:\\AREA\\FILE.TXT", &result);
    FUZZ_CHECK(in != nullptr);
    examined = ExamineText(*in, s, pass, /*may_cut=*/!binary);
  }
  FUZZ_CHECK(host.ReadFile("AREA/FILE.TXT") == old);

  const TextFindings found =
      pass == TextPass::kCheck
          ? CheckTextFileLines(*host.disk, s, "C:\\AREA\\FILE.TXT", binary_name)
          : ScanTextFile(*host.disk, s, "C:\\AREA\\FILE.TXT");
  FUZZ_CHECK(found.binary == binary);
  FUZZ_CHECK(found.description == examined.description && found.erase == examined.erase &&
             found.lines_removed == examined.lines_removed);
  FUZZ_CHECK(found.description.size() <= 255);
  FUZZ_CHECK(pass == TextPass::kScan || found.description.empty());
  // Nothing is ever cut from a binary-kind file.
  FUZZ_CHECK(!binary || (found.lines_removed == 0 && host.ReadFile("AREA/FILE.TXT") == old));

  // The file is never lost, and a cleaned copy does not outlive the pass, a stale one
  // included when the file was rewritten.
  FUZZ_CHECK(host.Exists("AREA/FILE.TXT"));
  FUZZ_CHECK(left_over && found.lines_removed == 0 ? host.ReadFile(copy) == "left over"
                                                   : !host.Exists(copy));
  const std::string now = host.ReadFile("AREA/FILE.TXT");
  if (found.erase) {
    // A file to be erased is left as it was for the erase, and no lines count as cut.
    FUZZ_CHECK(now == old && found.lines_removed == 0);
    return 0;
  }

  // Not marked for deletion: the file is the old one, byte for byte, without whole lines
  // that begin with a remove pattern, as many as were counted.
  const int64_t removed = found.lines_removed;
  FUZZ_CHECK(removed >= 0);
  // (The new file is compared as bytes: a line end may read differently once the line
  // after it is gone, as an LF before a CR does.)
  size_t at = 0;
  int64_t dropped = 0;
  for (const std::string& line : RawLines(old)) {
    if (now.compare(at, line.size(), line) == 0) {
      at += line.size();
    } else {
      FUZZ_CHECK(RemovedByRule(s, line));
      ++dropped;
    }
  }
  FUZZ_CHECK(at == now.size() && dropped == removed);
  if (removed == 0) FUZZ_CHECK(now == old);
  return 0;
}
