#include "outputs/news_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <vector>

#include "console/date_texts.h"
#include "core/stops.h"
#include "disk/disk_interface.h"
#include "disk/file_exists.h"
#include "register/register_format.h"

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
  disk_ = &disk;
  clock_ = &clock;
  block_started_ = false;
  waiting_.clear();
  journaled_ = false;
  Replay(settings);
  Open(path, settings);
  // Its length, as the journal records it before each directory's lines.
  FileIdentity now;
  length_ = file_ && disk.GetFileIdentity(path, &now) ? now.size : 0;
}

void NewsFile::Open(const std::string& path, const RunSettings& settings) {
  DiskInterface& disk = *disk_;
  Clock& clock = *clock_;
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

  // The previous file is read through a descriptor opened before it is moved: what the old
  // copy's name holds later (another process may take it) is never read.
  int result = kIoOk;
  std::unique_ptr<InputFile> old = disk.OpenRead(path, &result);
  if (!old) NewsFileStop(settings);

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
  NewsCutoff cutoff = ComputeNewsCutoff(DateText(clock), settings.news_lifetime);
  CopyNewsHeader(disk, file_.get());
  CopyKeptPart(old.get(), file_.get(), cutoff);
  const bool read_whole = old->Error() == 0;
  old.reset();
  // The new file stays open for the entries: it is never opened again by its name.
  if (file_->FlushChecked() != kIoOk || !read_whole) restore_and_stop();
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
    waiting_ += "\r\n[ " + DateText(*clock_) + " ]\r\n";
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
  waiting_ += line + tail + "\r\n";
}

namespace {

constexpr const char* kJournalHead = "QUILLDEX news journal 1";

/// The journal: its head line; "R DEVICE INODE LENGTH BYTES" (the register's file, the news
/// file's length before the lines, their bytes); the register's DOS path; the lines; "END".
std::string JournalText(const std::string& directory, uint64_t device, uint64_t inode,
                        int64_t length, const std::string& lines) {
  return std::string(kJournalHead) + "\r\nR " + std::to_string(device) + " " +
         std::to_string(inode) + " " + std::to_string(length) + " " +
         std::to_string(lines.size()) + "\r\n" + directory + "\\" + kRegisterFileName +
         "\r\n" + lines + "END\r\n";
}

/// The whole content of a small file; false when it cannot be read whole or is larger than
/// `most` bytes.
bool ReadSmallFile(DiskInterface& disk, const std::string& path, size_t most,
                   std::string* content) {
  int result = kIoOk;
  std::unique_ptr<InputFile> in = disk.OpenRead(path, &result);
  if (!in) return false;
  content->clear();
  char buffer[16 * 1024];
  while (const size_t got = in->ReadBytes(buffer, sizeof buffer)) {
    if (content->size() + got > most) return false;
    content->append(buffer, got);
  }
  return in->Error() == 0;
}

/// The fields of a journal; false when it is not one whole.
struct Journal {
  uint64_t device = 0, inode = 0;
  int64_t length = 0;
  std::string register_path, lines;
};
bool ParseJournal(const std::string& text, Journal* journal) {
  const std::string head = std::string(kJournalHead) + "\r\nR ";
  if (text.compare(0, head.size(), head) != 0) return false;
  size_t at = head.size();
  const auto number = [&](uint64_t* n) {
    const size_t start = at;
    *n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 19) {
      *n = *n * 10 + static_cast<uint64_t>(text[at++] - '0');
    }
    return at > start;
  };
  uint64_t length = 0, size = 0;
  if (!number(&journal->device) || text[at++] != ' ' || !number(&journal->inode) ||
      text[at++] != ' ' || !number(&length) || text[at++] != ' ' || !number(&size) ||
      text.compare(at, 2, "\r\n") != 0) {
    return false;
  }
  at += 2;
  const size_t end = text.find("\r\n", at);
  if (end == std::string::npos) return false;
  journal->register_path = text.substr(at, end - at);
  at = end + 2;
  if (size > text.size() - at || text.compare(at + size, std::string::npos, "END\r\n") != 0) {
    return false;
  }
  journal->length = static_cast<int64_t>(length);
  journal->lines = text.substr(at, size);
  return true;
}

}  // namespace

void NewsFile::RegisterComplete(const std::string& directory, uint64_t device, uint64_t inode) {
  if (!file_ || waiting_.empty()) return;
  disk_->Erase(kNewsJournalName);
  int result = kIoOk;
  std::unique_ptr<OutputFile> journal = disk_->Create(kNewsJournalName, &result);
  if (!journal) return;  // the lines still go in with the register; only a kill could lose them
  journal->Write(JournalText(directory, device, inode, length_, waiting_));
  journaled_ = journal->Close() == kIoOk;
}

void NewsFile::RegisterInPlace() {
  if (!file_ || waiting_.empty()) return;
  file_->Write(waiting_);
  file_->Flush();
  length_ += static_cast<int64_t>(waiting_.size());
  waiting_.clear();
  if (journaled_) disk_->Erase(kNewsJournalName);
  journaled_ = false;
}

void NewsFile::Replay(const RunSettings& settings) {
  DiskInterface& disk = *disk_;
  if (!FileExists(disk, kNewsJournalName)) return;
  // The journal holds one directory's new files: a few lines each.
  constexpr size_t kJournalMost = size_t{64} << 20;
  std::string text;
  Journal journal;
  FileIdentity now;
  const std::string path = settings.area_path + "\\" + settings.news_file_name;
  if (ReadSmallFile(disk, kNewsJournalName, kJournalMost, &text) &&
      ParseJournal(text, &journal) && disk.GetFileIdentity(journal.register_path, &now) &&
      now.device == journal.device && now.inode == journal.inode) {
    // The register went in: the news file gets what it lacks of the lines. What lies past
    // the length it had then is a beginning of them (the append was cut) or all of them.
    std::string tail;
    int64_t have = 0;
    if (disk.GetFileIdentity(path, &now)) have = now.size;
    const int64_t past = have - journal.length;
    if (past >= 0 && past <= static_cast<int64_t>(journal.lines.size())) {
      int result = kIoOk;
      std::unique_ptr<InputFile> in = disk.OpenRead(path, &result);
      bool same = in != nullptr;
      if (in) {
        char buffer[16 * 1024];
        for (int64_t skip = journal.length; same && skip > 0;) {
          const size_t got = in->ReadBytes(
              buffer, static_cast<size_t>(std::min<int64_t>(skip, sizeof buffer)));
          if (got == 0) same = false;
          skip -= static_cast<int64_t>(got);
        }
        if (same) {
          std::string written(static_cast<size_t>(past), '\0');
          same = in->ReadBytes(written.data(), written.size()) == written.size() &&
                 journal.lines.compare(0, written.size(), written) == 0;
        }
      }
      in.reset();
      if (same && past < static_cast<int64_t>(journal.lines.size())) {
        std::unique_ptr<OutputFile> out = disk.OpenAppend(path, &result);
        if (out) {
          out->Write(journal.lines.substr(static_cast<size_t>(past)));
          if (out->Close() != kIoOk) NewsFileStop(settings);
        }
      }
    }
  }
  disk.Erase(kNewsJournalName);
}

int NewsFile::Close() {
  const int closed = file_ ? file_->Close() : kIoOk;
  file_.reset();
  return closed;
}
