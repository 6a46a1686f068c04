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

}  // namespace

void WriteGreatRegister(const std::string& directory, ListMode mode) {
  RunSettings& settings = Settings();
  const std::string& name =
      mode == ListMode::kAsc ? settings.GreatNameAsc : settings.GreatNameBin;
  DiskInterface* disk = Dos().disk;

  int result = kIoOk;
  std::unique_ptr<OutputFile> great = disk->Create(directory + "\\" + name, &result);
  if (!great) {
    settings.StepCode = 6;
    FatalError(5);
  }

  if (settings.GreatHeader != GreatHeaderKind::kNone) {
    const char* header =
        settings.GreatHeader == GreatHeaderKind::kAsc ? "HEADER.ASC" : "HEADER.BIN";
    if (std::unique_ptr<InputFile> in = disk->OpenRead(header, &result)) {
      CopyTextLines(in.get(), great.get());
    }
  }

  // The list is a work file of this run's walk: copied once, then gone.
  if (mode == ListMode::kBin && settings.DirListOnTop && DirectoryListMade()) {
    if (std::unique_ptr<InputFile> in = disk->OpenRead(kDirectoryListName, &result)) {
      CopyTextLines(in.get(), great.get());
    }
    disk->Erase(kDirectoryListName);
  }

  great->WriteLine(">>> Last update at: " + DateLongText() + "  " + TimeText());
  great->WriteLine("");

  AppendRegister(directory, great.get());
  if (!settings.NoSubdirs) AppendSubRegisters(directory, great.get(), mode);

  WriteGreatFooter(great.get());
  great->Close();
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
