#include "outputs/great_register.h"

#include <memory>

#include "console/date_texts.h"
#include "console/status_screen.h"
#include "platform/disk_interface.h"
#include "platform/dos_services.h"
#include "register/directory_walk.h"
#include "register/register_format.h"
#include "run/stops.h"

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

/// The text padded with blanks or cut to `width`.
std::string Fit(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string BannerBorder(char left, char right) {
  return std::string(kBannerIndent, ' ') + left + std::string(kBannerInnerWidth, '\xCD') + right;
}

std::string BannerLine(const std::string& inner) {
  return std::string(kBannerIndent, ' ') + "\xBA" + Fit(inner, kBannerInnerWidth) + "\xBA";
}

[[noreturn]] void CannotWriteGreat() {
  Settings().StepCode = 6;
  FatalError(5);
}

/// Erases the aside file unless it was put in place, also when a stop unwinds.
struct AsideGuard {
  std::string path;
  std::unique_ptr<OutputFile>* file;
  bool done = false;
  ~AsideGuard() {
    if (done) return;
    if (*file) (*file)->Close();
    file->reset();
    Dos().disk->Erase(path);
  }
};

}  // namespace

void WriteGreatRegister(const std::string& directory, ListMode mode) {
  RunSettings& settings = Settings();
  const std::string& name =
      mode == ListMode::kAsc ? settings.GreatNameAsc : settings.GreatNameBin;
  DiskInterface* disk = Dos().disk;

  const std::string target = directory + "\\" + name;
  const std::string aside = directory + "\\" + kGreatAsideName;
  const int attributes = disk->GetAttributes(target);
  if (attributes >= 0 && (attributes & kAttrReadOnly)) CannotWriteGreat();
  int result = kIoOk;
  std::unique_ptr<OutputFile> great = disk->Create(aside, &result);
  if (!great) CannotWriteGreat();
  AsideGuard guard{aside, &great};

  if (settings.GreatHeader != GreatHeaderKind::kNone) {
    const char* header =
        settings.GreatHeader == GreatHeaderKind::kAsc ? "HEADER.ASC" : "HEADER.BIN";
    if (std::unique_ptr<InputFile> in = disk->OpenRead(header, &result)) {
      CopyTextLines(in.get(), great.get());
    }
  }

  // The list is a work file of this run's walk: copied once, then gone.
  if (mode == ListMode::kBin && settings.DirListOnTop && DirectoryListMade()) {
    std::unique_ptr<InputFile> in = disk->OpenRead(kDirectoryListName, &result);
    if (!in) {
      // Made by this run's walk, so it is part of the list like a register.
      settings.StepCode = 5;
      FatalError(5);
    }
    CopyTextLines(in.get(), great.get());
    disk->Erase(kDirectoryListName);
  }

  great->WriteLine(">>> Last update at: " + DateLongText() + "  " + TimeText());
  great->WriteLine("");

  AppendRegister(directory, great.get());
  if (!settings.NoSubdirs) AppendSubRegisters(directory, great.get(), mode);

  WriteGreatFooter(great.get());
  const int closed = great->Close();
  great.reset();
  if (closed != kIoOk || disk->Replace(aside, target) != kIoOk) CannotWriteGreat();
  guard.done = true;
}

void AppendRegister(const std::string& directory, OutputFile* great) {
  ShowWorkingDirectory(directory);
  std::string path = directory + "\\" + kRegisterFileName;
  if (!FileExists(path)) return;

  int result = kIoOk;
  std::unique_ptr<InputFile> in = Dos().disk->OpenRead(path, &result);
  if (!in) {
    Settings().StepCode = 5;
    FatalError(5);
  }
  std::string line;
  while (in->ReadLine(&line)) great->WriteLine(line);
  great->WriteLine("");
}

void AppendSubRegisters(const std::string& directory, OutputFile* great, ListMode mode) {
  for (const std::string& name : ListSubDirectories(directory)) {
    std::string sub = directory + "\\" + name;
    AppendRegister(sub, great);
    if (mode == ListMode::kAsc) AppendSubRegisters(sub, great, mode);
  }
}

void WriteGreatFooter(OutputFile* great) {
  const RunCounters& counters = Counters();
  great->WriteLine("");
  great->WriteLine(">>> " + std::to_string(counters.AreaBytes) + " Bytes in " +
                   std::to_string(counters.AreaDirs) + " Directorys and " +
                   std::to_string(counters.AreaFiles) + " files");
  great->WriteLine("");
  great->WriteLine(BannerBorder('\xC9', '\xBB'));
  great->WriteLine(BannerLine(std::string("        This list was greated using QUILLDEX ") +
                              kVersionText));
  great->WriteLine(BannerLine(std::string("        Written by ") + kAuthorName + "  -  " +
                              kAuthorCallSign));
  great->WriteLine(BannerBorder('\xC8', '\xBC'));
  great->WriteLine("");
}
