#include "outputs/news_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <vector>

#include "console/date_texts.h"
#include "core/stops.h"
#include "platform/disk_interface.h"
#include "platform/file_exists.h"

namespace {

/// Width of the part of a news line after the file name: size, blank and description.
constexpr size_t kNewsTailWidth = 53;
/// Register columns 15-21: the size, right-aligned in 7 unless it needs more.
constexpr size_t kSizeStart = 14;
constexpr size_t kSizeWidth = 7;
constexpr size_t kDateWidth = 10;

int DaysOfMonth(int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

/// The number in `count` characters from `start` (0-based) of the text; 0 when that part is
/// not a whole number.
int NumberAt(const std::string& text, size_t start, size_t count) {
  if (start >= text.size()) return 0;
  std::string part = text.substr(start, count);
  size_t i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '-' || part[i] == '+')) negative = part[i++] == '-';
  if (i == part.size()) return 0;
  int value = 0;
  for (; i < part.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(part[i]))) return 0;
    value = value * 10 + (part[i] - '0');
  }
  return negative ? -value : value;
}

/// Whether a block header "[ DD.MM.YYYY ]" is dated on or after the cut-off.
bool BlockIsKept(const std::string& line, const NewsCutoff& cutoff) {
  int day = NumberAt(line, 2, 2);
  int month = NumberAt(line, 5, 2);
  int year = NumberAt(line, 8, 4);
  if (year != cutoff.year) return year > cutoff.year;
  if (month != cutoff.month) return month > cutoff.month;
  return day >= cutoff.day;
}

/// Copies the old news file from its first block header on or after the cut-off to its end.
/// The last line is never taken as the start: a block header there has no entries.
void CopyKeptPart(InputFile* old, OutputFile* news, const NewsCutoff& cutoff) {
  // Read a bounded head at a time: the rest of a long line is passed over by the next read,
  // or, once the kept part began, copied through in pieces. A block header is a short line:
  // one longer than a head starts nothing.
  std::string line;
  bool have = old->ReadLineHead(&line);
  const auto whole = [](const std::string& head) {
    return !head.empty() && (head.back() == '\r' || head.back() == '\n');
  };
  while (have && !(line[0] == '[' && whole(line) && BlockIsKept(line, cutoff))) {
    have = old->ReadLineHead(&line);
  }
  std::string next;
  if (!have || !old->ReadLineHead(&next)) return;  // none, or on the last line
  /// The news file, telling the last byte that went to it.
  class Tracked : public OutputFile {
   public:
    explicit Tracked(OutputFile* out) : out_(out) {}
    void Write(const std::string& text) override { WriteBytes(text.data(), text.size()); }
    void WriteBytes(const char* data, size_t size) override {
      if (size > 0) last_ = data[size - 1];
      out_->WriteBytes(data, size);
    }
    void Flush() override { out_->Flush(); }
    int Close() override { return kIoOk; }
    char last() const { return last_; }

   private:
    OutputFile* out_;
    char last_ = '\n';
  } out(news);
  out.Write(line);
  for (have = true; have; have = old->ReadLineHead(&next)) {
    out.Write(next);
    old->CopyRestOfLine(&out);
  }
  // A last line without a line end gets CR LF, so that what follows starts a line of its own.
  if (out.last() != '\r' && out.last() != '\n') out.Write("\r\n");
}

[[noreturn]] void NewsFileStop(const RunSettings& settings) {
  SetupStop("Could not create " + settings.news_file_name + " !");
}

std::unique_ptr<OutputFile> CreateNewsFile(DiskInterface& disk, const std::string& path) {
  int result = kIoOk;
  return disk.Create(path, &result);
}

/// End of the size field of a register line (0-based, exclusive): column 21, or further when
/// the size has more digits than its 7 columns hold.
size_t SizeFieldEnd(const std::string& entry_line) {
  size_t end = kSizeStart;
  while (end < entry_line.size() && entry_line[end] == ' ') ++end;
  while (end < entry_line.size() && std::isdigit(static_cast<unsigned char>(entry_line[end]))) {
    ++end;
  }
  return std::max(end, kSizeStart + kSizeWidth);
}

/// The part of `text` from `start`, at most `count` characters; empty past its end.
std::string Part(const std::string& text, size_t start, size_t count = std::string::npos) {
  return start < text.size() ? text.substr(start, count) : std::string();
}

/// The `n`th old-copy name (from 0): 111.$$$, 222.$$$ ... 999.$$$, then 1000.$$$, 1001.$$$
/// and on, up to kLastOldCopyNumber; empty past it.
constexpr uint64_t kLastOldCopyNumber = 99999999;  // the longest number a DOS name holds
std::string OldCopyName(uint64_t n) {
  if (n < 9) return std::string(3, static_cast<char>('1' + n)) + ".$$$";
  const uint64_t number = 1000 + (n - 9);
  return number <= kLastOldCopyNumber ? std::to_string(number) + ".$$$" : std::string();
}

/// Renames the news file `path` to the first old-copy name in `directory` that is free and
/// gives that path; empty when it could not be moved. A name held by a link or fifo is freed
/// by the rename itself; one held by a file or directory is passed over. Past the nine short
/// names the directory is listed once, for the bound: no more names are tried than it held
/// old-copy names (and a few taken since), each try one rename, so that the work grows with
/// their number alone.
std::string MoveAside(DiskInterface& disk, const std::string& directory,
                      const std::string& path) {
  uint64_t most_failed = 9;
  uint64_t failed = 0;
  for (uint64_t n = 0;; ++n) {
    const std::string name = OldCopyName(n);
    if (name.empty()) return std::string();
    const std::string candidate = directory + "\\" + name;
    const int result = disk.Rename(path, candidate);
    if (result == kIoOk) return candidate;
    // Anything but a name held makes every other name fail alike.
    if (result != kIoFileExists) return std::string();
    if (++failed == 9) {
      std::vector<SearchRec> entries;
      disk.FindEntries(directory + "\\*.$$$", kSearchAll, &entries);
      most_failed = entries.size() + 16;
    }
    if (failed > most_failed) return std::string();
  }
}

}  // namespace

NewsCutoff ComputeNewsCutoff(const std::string& date_text, int lifetime_days) {
  int day = NumberAt(date_text, 0, 2);
  int month = NumberAt(date_text, 3, 2);
  int year = NumberAt(date_text, 6, 4);
  int left = lifetime_days;
  while (left >= day) {
    if (--month == 0) {
      month = 12;
      --year;
    }
    left -= day;
    day = DaysOfMonth(month);
  }
  return {day - left, month, year};
}

NewsFile::NewsFile() = default;
NewsFile::~NewsFile() = default;

void NewsFile::Prepare(DiskInterface& disk, Clock& clock, const RunSettings& settings) {
  const std::string path = settings.area_path + "\\" + settings.news_file_name;
  file_.reset();
  clock_ = &clock;
  block_started_ = false;

  if (!FileExists(disk, path)) {
    file_ = CreateNewsFile(disk, path);
    if (!file_) NewsFileStop(settings);
    CopyNewsHeader(disk, file_.get());
    file_->Flush();
    return;
  }

  // A directory of that name is no news file: never move it aside.
  int attributes = disk.GetAttributes(path);
  if (attributes >= 0 && (attributes & kAttrDirectory)) NewsFileStop(settings);

  // Move the previous file aside to the first free old-copy name.
  const std::string old_path = MoveAside(disk, settings.area_path, path);
  if (old_path.empty()) NewsFileStop(settings);

  file_ = CreateNewsFile(disk, path);
  if (!file_) {
    // Put the previous news back under its own name rather than leave it in the old copy.
    disk.Rename(old_path, path);
    NewsFileStop(settings);
  }

  // The old copy goes only once the pruned file is whole on the disk; until then any
  // failure puts the previous news back under its own name and stops the run.
  const auto restore_and_stop = [&]() {
    file_.reset();
    disk.Erase(path);
    disk.Rename(old_path, path);
    NewsFileStop(settings);
  };
  int result = kIoOk;
  std::unique_ptr<InputFile> old = disk.OpenRead(old_path, &result);
  if (!old) restore_and_stop();
  NewsCutoff cutoff = ComputeNewsCutoff(DateText(clock), settings.news_lifetime);
  CopyNewsHeader(disk, file_.get());
  CopyKeptPart(old.get(), file_.get(), cutoff);
  const bool read_whole = old->Error() == 0;
  old.reset();
  if (file_->Close() != kIoOk || !read_whole) restore_and_stop();
  file_ = disk.OpenAppend(path, &result);
  if (!file_) restore_and_stop();
  disk.Erase(old_path);
}

void CopyNewsHeader(DiskInterface& disk, OutputFile* news) {
  if (!FileExists(disk, kNewsHeaderName)) return;
  int result = kIoOk;
  std::unique_ptr<InputFile> in = disk.OpenRead(kNewsHeaderName, &result);
  if (!in) return;
  std::string line;
  do {
    in->ReadLine(&line);
    news->WriteLine(line);
  } while (!in->AtEnd());
}

void NewsFile::AddEntry(const std::string& own_name, const std::string& entry_line) {
  if (!file_) return;
  if (!block_started_) {
    file_->WriteLine("");
    file_->WriteLine("[ " + DateText(*clock_) + " ]");
    block_started_ = true;
  }
  std::string line = own_name + "\\" + Part(entry_line, 0, 13);
  if (own_name.size() < 12) line.append(12 - own_name.size(), ' ');

  // Size, then the blank and description after the date column. A size wider than its
  // column moves the date and description right; the description keeps its 45 characters.
  size_t size_end = SizeFieldEnd(entry_line);
  std::string tail = Part(entry_line, kSizeStart, size_end - kSizeStart) +
                     Part(entry_line, size_end + kDateWidth);
  tail.resize(std::min(tail.size(), kNewsTailWidth + (size_end - kSizeStart - kSizeWidth)));
  file_->WriteLine(line + tail);
  // Each entry goes to the disk at once, so that a later stop of the run loses none.
  file_->Flush();
}

void NewsFile::Close() {
  if (file_) file_->Close();
  file_.reset();
}
