#include "outputs/great_register.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "console/date_texts.h"
#include "console/status_screen.h"
#include "core/run_context.h"
#include "core/stops.h"
#include "core/termination.h"
#include "core/text.h"
#include "platform/disk_interface.h"
#include "register/directory_walk.h"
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

[[noreturn]] void CannotWriteGreat() { FatalError(FatalCode::kGreatFile, /*step_code=*/6); }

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
  if (begun_) NoteRegister();
  size_t shared = 0;
  while (shared < directory.size() && shared < last_directory_.size() &&
         directory[shared] == last_directory_[shared]) {
    ++shared;
  }
  PutNumber(&joined_, shared);
  PutNumber(&joined_, directory.size() - shared);
  joined_.append(directory, shared, std::string::npos);
  last_directory_ = directory;
  begun_ = true;
  register_bytes_ = 0;
}

void GreatRegister::NoteRegister() {
  PutNumber(&joined_, register_bytes_);
  begun_ = false;
}

void GreatRegister::PartsWrite(const std::string& bytes) {
  if (!begun_) RegisterBegun("");  // bytes of no named register: joined, nothing shown
  parts_->Write(bytes);
  register_bytes_ += bytes.size();
}

void GreatRegister::Take(const std::string& bytes) {
  if (!parts_) return;
  // A line as the builder writes it: text without line end bytes, then CR LF.
  const size_t n = bytes.size();
  if (after_ == After::kText && !in_line_ && n >= 2 && n - 2 <= kReadLineLength &&
      bytes[n - 2] == '\r' && bytes[n - 1] == '\n' &&
      std::none_of(bytes.begin(), bytes.end() - 2, [](char c) { return c == '\r' || c == '\n'; })) {
    PartsWrite(bytes);
    return;
  }
  for (char c : bytes) Put(c);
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
  PartsWrite(line_);
  line_.clear();
  in_line_ = false;
}

void GreatRegister::RegisterDone() {
  if (!parts_) return;
  if (after_ == After::kLf || in_line_) EndLine();  // a last line without CR
  after_ = After::kText;
  PartsWrite("\r\n");
  if (begun_) NoteRegister();
}

void GreatRegister::Finish(InputFile* directory_list) {
  const RunSettings& settings = run_.settings;
  const ListMode mode = settings.mode;
  const std::string& name =
      mode == ListMode::kAsc ? settings.great_name_asc : settings.great_name_bin;
  DiskInterface* disk = &run_.disk;

  const std::string target = directory_ + "\\" + name;
  const std::string aside = directory_ + "\\" + kGreatAsideName;
  // A read-only great register of the run's own stops the run before anything is written.
  // One of another user's (planted in a main directory that uploaders may write) is no
  // reason to stop: the disk replaces it with the run's own (see DiskInterface::Replace).
  const int attributes = disk->GetAttributes(target);
  if (attributes >= 0 && (attributes & kAttrReadOnly)) {
    int opened = kIoOk;
    std::unique_ptr<InputFile> old = disk->OpenRead(target, &opened);
    if (!old || disk->OwnedByRun(*old)) CannotWriteGreat();
  }
  int result = kIoOk;
  std::unique_ptr<OutputFile> great = disk->Create(aside, &result);
  if (!great) CannotWriteGreat();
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
  if (begun_) NoteRegister();
  // Each directory is shown as its register goes in, as when the registers are read one by
  // one; the parts hold nothing but the registers the list names.
  std::vector<char> buffer(64 * 1024);
  std::string directory;
  size_t at = 0;
  uint64_t shared = 0, rest = 0, bytes = 0;
  while (GetNumber(joined_, &at, &shared) && GetNumber(joined_, &at, &rest) &&
         shared <= directory.size() && rest <= joined_.size() - at) {
    directory.resize(shared);
    directory.append(joined_, at, rest);
    at += rest;
    if (!GetNumber(joined_, &at, &bytes)) break;
    if (!directory.empty()) ShowWorkingDirectory(run_.screen, directory);
    while (bytes > 0) {
      StopIfTerminated();
      const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes, buffer.size()));
      const size_t got = in->ReadBytes(buffer.data(), want);
      if (got == 0) break;
      great->WriteBytes(buffer.data(), got);
      bytes -= got;
    }
    if (bytes > 0) FatalError(FatalCode::kGreatFile, /*step_code=*/5);
  }
  if (in->Error() != 0) FatalError(FatalCode::kGreatFile, /*step_code=*/5);
  in.reset();

  WriteGreatFooter(run_.counters, great.get());
  const int closed = great->Close();
  great.reset();
  const int replaced = closed == kIoOk ? disk->Replace(aside, target) : closed;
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
  if (replaced != kIoOk) CannotWriteGreat();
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
