#include "register/directory_walk.h"

#include <memory>

#include "platform/disk_interface.h"
#include "platform/dos_services.h"
#include "register/register_builder.h"
#include "run/stops.h"

namespace {

std::unique_ptr<OutputFile> g_directory_list;
bool g_directory_list_made = false;

/// `count` copies of `fill`.
std::string Repeat(char fill, int count) { return std::string(static_cast<size_t>(count), fill); }

/// The directory list's frame: the title box on top, the closing line below the entries.
std::string ListTopLine() { return "\xC9" + Repeat('\xCD', 77) + "\xBB"; }
std::string ListTitleLine() {
  const std::string shades = Repeat('\xB0', 6) + Repeat('\xB1', 6) + Repeat('\xB2', 6);
  const std::string shades_back = Repeat('\xB2', 6) + Repeat('\xB1', 6) + Repeat('\xB0', 6);
  return "\xBA  " + shades + "   Describtion of all directory's.   " + shades_back + "  \xBA";
}
std::string ListHeadRule() {
  return "\xCC" + Repeat('\xCD', 14) + "\xCB" + Repeat('\xCD', 62) + "\xB9";
}
std::string ListClosingLine() {
  return "\xC8" + Repeat('\xCD', 14) + "\xCA" + Repeat('\xCD', 62) + "\xBC";
}

/// Closes the directory list when the walk ends, also when a stop unwinds through it; only
/// a walk that got to its end counts the list as made.
struct DirectoryListGuard {
  ~DirectoryListGuard() {
    if (g_directory_list) g_directory_list->Close();
    g_directory_list.reset();
  }
};

/// Registers the sub-directories of `directory`, and in ASC mode the trees below them.
void WalkLevel(const std::string& directory, ListMode mode) {
  for (const std::string& name : ListSubDirectories(directory)) {
    const std::string sub = directory + "\\" + name;
    BuildRegister(sub, mode, /*is_main=*/false);
    if (mode == ListMode::kAsc) WalkLevel(sub, mode);
  }
}

}  // namespace

std::vector<std::string> ListSubDirectories(const std::string& directory) {
  std::vector<std::string> names;
  Dos().disk->FindSubDirectories(directory, &names);
  return names;
}

void WalkSubDirectories(const std::string& directory, ListMode mode) {
  RunSettings& settings = Settings();
  g_directory_list_made = false;
  DirectoryListGuard guard;
  const bool make_list =
      mode == ListMode::kBin && settings.DirListOnTop && settings.MakeGreat;
  if (make_list) {
    int result = kIoOk;
    g_directory_list = Dos().disk->Create(kDirectoryListName, &result);
    if (!g_directory_list) {
      settings.StepCode = 4;
      FatalError(4);
    }
    g_directory_list->WriteLine(ListTopLine());
    g_directory_list->WriteLine(ListTitleLine());
    g_directory_list->WriteLine(ListHeadRule());
  }
  WalkLevel(directory, mode);
  if (make_list) {
    g_directory_list->WriteLine(ListClosingLine());
    g_directory_list->WriteLine("");
    g_directory_list->WriteLine("");
    const int closed = g_directory_list->Close();
    g_directory_list.reset();
    // A list that did not reach the disk whole would cut the great register short.
    if (closed != kIoOk) {
      Dos().disk->Erase(kDirectoryListName);
      settings.StepCode = 4;
      FatalError(4);
    }
    g_directory_list_made = true;
  }
}

OutputFile* DirectoryListFile() { return g_directory_list.get(); }

bool DirectoryListMade() { return g_directory_list_made; }
