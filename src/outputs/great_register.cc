#include "outputs/great_register.h"

#include <memory>

#include "console/date_texts.h"
#include "console/status_screen.h"
#include "core/run_context.h"
#include "core/stops.h"
#include "core/termination.h"
#include "core/text.h"
#include "platform/disk_interface.h"
#include "platform/file_exists.h"
#include "register/directory_walk.h"
#include "register/register_format.h"

namespace {

/// The great register is written under this hidden name beside the previous one and put in
/// its place only once it is whole, so that a stop or a full disk never leaves half a list.
constexpr const char* kGreatAsideName = ".GREAT.NEW";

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

void WriteGreatRegister(RunContext& run, const std::string& directory, bool directory_list_made) {
  const RunSettings& settings = run.settings;
  const ListMode mode = settings.mode;
  const std::string& name =
      mode == ListMode::kAsc ? settings.great_name_asc : settings.great_name_bin;
  DiskInterface* disk = &run.disk;

  const std::string target = directory + "\\" + name;
  const std::string aside = directory + "\\" + kGreatAsideName;
  const int attributes = disk->GetAttributes(target);
  if (attributes >= 0 && (attributes & kAttrReadOnly)) CannotWriteGreat();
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
  if (mode == ListMode::kBin && settings.dir_list_on_top && directory_list_made) {
    std::unique_ptr<InputFile> in = disk->OpenRead(kDirectoryListName, &result);
    // Made by this run's walk, so it is part of the list like a register.
    if (!in) FatalError(FatalCode::kGreatFile, /*step_code=*/5);
    CopyTextLines(in.get(), great.get());
    disk->Erase(kDirectoryListName);
  }

  great->WriteLine(">>> Last update at: " + DateLongText(run.clock) + "  " +
                   TimeText(run.clock));
  great->WriteLine("");

  AppendRegister(run, directory, great.get());
  if (!settings.no_subdirs) AppendSubRegisters(run, directory, great.get());

  WriteGreatFooter(run.counters, great.get());
  const int closed = great->Close();
  great.reset();
  if (closed != kIoOk || disk->Replace(aside, target) != kIoOk) CannotWriteGreat();
  guard.done = true;
}

void AppendRegister(RunContext& run, const std::string& directory, OutputFile* great) {
  StopIfTerminated();
  ShowWorkingDirectory(run.screen, directory);
  std::string path = directory + "\\" + kRegisterFileName;
  if (!FileExists(run.disk, path)) return;

  int result = kIoOk;
  std::unique_ptr<InputFile> in = run.disk.OpenRead(path, &result);
  if (!in) FatalError(FatalCode::kGreatFile, /*step_code=*/5);
  std::string line;
  while (in->ReadLine(&line)) {
    great->WriteLine(line);
    StopIfTerminated();
  }
  great->WriteLine("");
}

void AppendSubRegisters(RunContext& run, const std::string& directory, OutputFile* great) {
  for (const std::string& name : ListSubDirectories(run.disk, directory)) {
    std::string sub = directory + "\\" + name;
    AppendRegister(run, sub, great);
    if (run.settings.mode == ListMode::kAsc) AppendSubRegisters(run, sub, great);
  }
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
