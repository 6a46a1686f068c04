#include "outputs/great_register.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "console/date_texts.h"
#include "console/status_screen.h"
#include "core/run_context.h"
#include "core/stops.h"
#include "core/termination.h"
#include "core/text.h"
#include "disk/disk_interface.h"
#include "register/directory_walk.h"
#include "register/left_out.h"
#include "register/register_format.h"

namespace {

/// The great register is written under this hidden name beside the previous one and put in
/// its place only once it is whole, so that a stop or a full disk never leaves half a list.
constexpr const char* kGreatAsideName = ".GREAT.NEW";

/// The registers' lines wait in this work file until the great register is written.
constexpr const char* kGreatPartsName = ".GREAT.$$$";

/// A line read back by InputFile::ReadLine keeps this many characters.
constexpr size_t kReadLineLength = 255;

constexpr int kBannerIndent = 11;
constexpr int kBannerInnerWidth = 61;

/// Copies every line of a text file, the way a header is copied: an empty file still gives
/// one empty line.
void CopyTextLines(InputFile* in, OutputFile* out) {
  std::string line;
  do {
    in->ReadLine(&line);
    out->WriteLine(line);
  } while (!in->AtEnd());
}

std::string BannerBorder(char left, char right) {
  return std::string(kBannerIndent, ' ') + left + std::string(kBannerInnerWidth, '\xCD') + right;
}

std::string BannerLine(const std::string& inner) {
  return std::string(kBannerIndent, ' ') + "\xBA" + FixedWidth(inner, kBannerInnerWidth) + "\xBA";
}

[[noreturn]] void CannotWriteGreat(const std::string& path = "", int result = kIoOk) {
  StopCause cause;
  cause.path = path;
  cause.error = result == kIoOk ? 0 : ErrnoOfResult(result);
  FatalError(FatalCode::kGreatFile, /*step_code=*/6, cause);
}

/// Erases the aside file unless it was put in place, also when a stop unwinds.
struct AsideGuard {
  DiskInterface& disk;
  std::string path;
  std::unique_ptr<OutputFile>* file;
  bool done = false;
  ~AsideGuard() {
    if (done) return;
    if (*file) (*file)->Close();
    file->reset();
    disk.Erase(path);
  }
};

}  // namespace

GreatRegister::GreatRegister(RunContext& run, const std::string& directory)
    : run_(run), directory_(directory), parts_path_(directory + "\\" + kGreatPartsName) {
  int result = kIoOk;
  parts_ = run_.disk.Create(parts_path_, &result);
  parts_made_ = parts_ != nullptr;
  parts_result_ = result;
}

GreatRegister::~GreatRegister() {
  if (parts_) parts_->Close();
  parts_.reset();
  if (parts_made_) run_.disk.Erase(parts_path_);
}

namespace {

void PutNumber(std::string* to, uint64_t n) {
  do {
    const auto low = static_cast<unsigned char>(n & 0x7F);
    n >>= 7;
    to->push_back(static_cast<char>(n ? low | 0x80 : low));
  } while (n);
}

/// The number at `*at` in `from`, moving past it; false at the end.
bool GetNumber(const std::string& from, size_t* at, uint64_t* n) {
  *n = 0;
  for (int shift = 0; *at < from.size() && shift < 64; shift += 7) {
    const auto byte = static_cast<unsigned char>(from[(*at)++]);
    *n |= uint64_t{byte & 0x7Fu} << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

}  // namespace

void GreatRegister::RegisterBegun(const std::string& directory) {
  size_t shared = 0;
  while (shared < directory.size() && shared < last_directory_.size() &&
         directory[shared] == last_directory_[shared]) {
    ++shared;
  }
  PutNumber(&joined_, shared);
  PutNumber(&joined_, directory.size() - shared);
  joined_.append(directory, shared, std::string::npos);
  PutNumber(&joined_, written_);
  last_directory_ = directory;
}

void GreatRegister::Take(const std::string& bytes) {
  if (!parts_) return;
  // A line as the builder writes it: text without line end bytes, then CR LF.
  const size_t n = bytes.size();
  if (after_ == After::kText && !in_line_ && n >= 2 && n - 2 <= kReadLineLength &&
      bytes[n - 2] == '\r' && bytes[n - 1] == '\n' &&
      std::none_of(bytes.begin(), bytes.end() - 2, [](char c) { return c == '\r' || c == '\n'; })) {
    Emit(bytes);
    return;
  }
  for (char c : bytes) Put(c);
}

void GreatRegister::Emit(const std::string& bytes) {
  parts_->Write(bytes);
  written_ += bytes.size();
}

void GreatRegister::Put(char c) {
  // A CR ends a line, and an LF right after it belongs to that line end; an LF ends a line
  // unless a CR follows, which makes it part of the text.
  if (after_ == After::kCr) {
    after_ = After::kText;
    if (c == '\n') return;
  } else if (after_ == After::kLf) {
    after_ = After::kText;
    if (c == '\r') {
      Add('\n');
    } else {
      EndLine();
    }
  }
  if (c == '\r') {
    EndLine();
    after_ = After::kCr;
  } else if (c == '\n') {
    in_line_ = true;
    after_ = After::kLf;
  } else {
    Add(c);
  }
}

void GreatRegister::Add(char c) {
  in_line_ = true;
  if (line_.size() < kReadLineLength) line_ += c;
}

void GreatRegister::EndLine() {
  line_ += "\r\n";
  Emit(line_);
  line_.clear();
  in_line_ = false;
}

void GreatRegister::RegisterDone() {
  if (!parts_) return;
  if (after_ == After::kLf || in_line_) EndLine();  // a last line without CR
  after_ = After::kText;
  Emit("\r\n");
  register_start_ = written_;
}

void GreatRegister::RegisterDropped() {
  after_ = After::kText;
  in_line_ = false;
  line_.clear();
  if (written_ > register_start_) dropped_.emplace_back(register_start_, written_);
  register_start_ = written_;
}

void GreatRegister::Finish(InputFile* directory_list) {
  const RunSettings& settings = run_.settings;
  const ListMode mode = settings.mode;
  const std::string& name =
      mode == ListMode::kAsc ? settings.great_name_asc : settings.great_name_bin;
  DiskInterface* disk = &run_.disk;

  const std::string target = directory_ + "\\" + name;
  const std::string aside = directory_ + "\\" + kGreatAsideName;
  bool list_left = mode == ListMode::kBin && settings.dir_list_on_top && directory_list;
  // What lies in the main directory (a read-only great register, a work name held by a
  // directory) keeps the great register from being written: a warning, and the run goes on
  // without it; a fault of the disk itself stops the run.
  const auto give_up = [&](int failed, const std::string& path, std::string reason) {
    if (IsDiskFault(failed)) CannotWriteGreat(path, failed);
    if (list_left) disk->Erase(kDirectoryListName);
    RunWarning warning;
    warning.text = "Great register not written";
    warning.path = path;
    warning.host_path = disk->HostPathOf(path);
    warning.error = reason.empty() ? ErrnoOfResult(failed) : 0;
    warning.reason = std::move(reason);
    run_.events.Warning(warning);
  };
  const int attributes = disk->GetAttributes(target);
  // A read-only great register of the run's own is left as it is; one of another user's
  // (planted in a main directory that uploaders may write) is replaced by the run's own
  // (see DiskInterface::Replace).
  if (attributes >= 0 && (attributes & kAttrReadOnly)) {
    int opened = kIoOk;
    std::unique_ptr<InputFile> old = disk->OpenRead(target, &opened);
    if (!old || disk->OwnedByRun(*old)) {
      give_up(kIoAccessDenied, target, "read-only");
      return;
    }
  }
  if (!parts_) {
    give_up(parts_result_, parts_path_, HeldByReason(*disk, parts_path_));
    return;
  }
  int result = kIoOk;
  std::unique_ptr<OutputFile> great = disk->Create(aside, &result);
  if (!great) {
    give_up(result, aside, HeldByReason(*disk, aside));
    return;
  }
  AsideGuard guard{*disk, aside, &great};

  if (settings.great_header != GreatHeaderKind::kNone) {
    const char* header =
        settings.great_header == GreatHeaderKind::kAsc ? "HEADER.ASC" : "HEADER.BIN";
    if (std::unique_ptr<InputFile> in = disk->OpenRead(header, &result)) {
      CopyTextLines(in.get(), great.get());
    }
  }

  // The list is a work file of this run's walk: copied once, then gone.
  if (mode == ListMode::kBin && settings.dir_list_on_top && directory_list != nullptr) {
    // Made by this run's walk, so it is part of the list like a register.
    CopyTextLines(directory_list, great.get());
    if (directory_list->Error() != 0) FatalError(FatalCode::kGreatFile, /*step_code=*/5);
    disk->Erase(kDirectoryListName);
    list_left = false;
  }

  great->WriteLine(">>> Last update at: " + DateLongText(run_.clock) + "  " +
                   TimeText(run_.clock));
  great->WriteLine("");

  // The registers, as the walk gave them: read back through the descriptor that wrote them,
  // never by a name that another process may have taken meanwhile.
  if (!parts_) CannotWriteGreat();
  std::unique_ptr<InputFile> in = parts_->ReadBack();
  if (parts_->Close() != kIoOk) CannotWriteGreat();
  parts_.reset();
  if (!in) FatalError(FatalCode::kGreatFile, /*step_code=*/5);
  // Each directory is shown as its register goes in, as when the registers are read one by
  // one; the parts hold nothing but the registers the list names.
  std::vector<char> buffer(64 * 1024);
  auto drop = dropped_.begin();
  std::string directory;
  size_t listed = 0;  // where the next directory's entry begins in joined_
  uint64_t next_start = 0;
  bool more = true;
  // The next directory in joined_ and where its register begins; false after the last.
  const auto next_directory = [&]() {
    uint64_t shared = 0, rest = 0;
    if (!GetNumber(joined_, &listed, &shared) || !GetNumber(joined_, &listed, &rest) ||
        shared > directory.size() || rest > joined_.size() - listed) {
      return false;
    }
    directory.resize(shared);
    directory.append(joined_, listed, rest);
    listed += rest;
    return GetNumber(joined_, &listed, &next_start);
  };
  more = next_directory();
  const auto show_up_to = [&](uint64_t at) {
    for (; more && next_start <= at; more = next_directory()) {
      if (!directory.empty()) ShowWorkingDirectory(run_.screen, directory);
    }
  };
  for (uint64_t at = 0;;) {
    StopIfTerminated();
    const size_t got = in->ReadBytes(buffer.data(), buffer.size());
    if (got == 0) break;
    // What left-out registers took is passed over; each directory is shown where its
    // register begins.
    const uint64_t end = at + got;
    while (at < end) {
      show_up_to(at);
      while (drop != dropped_.end() && drop->second <= at) ++drop;
      uint64_t keep_to = drop == dropped_.end() ? end : std::min(end, drop->first);
      if (more && next_start > at) keep_to = std::min(keep_to, next_start);
      if (keep_to > at) {
        great->WriteBytes(buffer.data() + (at - (end - got)), keep_to - at);
        at = keep_to;
      } else {
        at = std::min(end, drop->second);
      }
    }
  }
  show_up_to(std::numeric_limits<uint64_t>::max());  // directories whose registers took nothing at the end
  if (in->Error() != 0) FatalError(FatalCode::kGreatFile, /*step_code=*/5);
  in.reset();

  WriteGreatFooter(run_.counters, great.get());
  const int closed = great->Close();
  great.reset();
  if (closed != kIoOk) CannotWriteGreat(aside, closed);
  const int replaced = disk->Replace(aside, target);
  if (replaced == kIoSharingViolation) {
    // What the work file's name holds now is not what the run wrote: it does not go in
    // place (the guard erases the name), and the great register is left out.
    RunWarning warning;
    warning.text = "Great register left out";
    warning.path = target;
    warning.host_path = disk->HostPathOf(target);
    warning.reason = "its work file was replaced or changed by another process";
    warning.output_lost = true;
    run_.events.Warning(warning);
    return;
  }
  if (replaced != kIoOk) {
    give_up(replaced, target, HeldByReason(*disk, target));
    return;  // the guard erases the aside
  }
  guard.done = true;
  disk->Erase(parts_path_);
  parts_made_ = false;
}

void WriteGreatFooter(const RunCounters& counters, OutputFile* great) {
  great->WriteLine("");
  great->WriteLine(">>> " + std::to_string(counters.area_bytes) + " Bytes in " +
                   std::to_string(counters.area_dirs) + " Directorys and " +
                   std::to_string(counters.area_files) + " files");
  great->WriteLine("");
  great->WriteLine(BannerBorder('\xC9', '\xBB'));
  great->WriteLine(BannerLine(std::string("        This list was greated using QUILLDEX ") +
                              kVersionText));
  great->WriteLine(BannerLine(std::string("        Written by ") + kAuthorName + "  -  " +
                              kAuthorCallSign));
  great->WriteLine(BannerBorder('\xC8', '\xBC'));
  great->WriteLine("");
}
