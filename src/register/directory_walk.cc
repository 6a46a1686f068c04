#include "register/directory_walk.h"

#include <memory>

#include "core/run_context.h"
#include "core/stops.h"
#include "core/termination.h"
#include "platform/disk_interface.h"
#include "platform/dos_names.h"
#include "register/register_builder.h"

namespace {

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

/// Closes the directory list when the walk ends, also when a stop unwinds through it.
struct DirectoryListGuard {
  std::unique_ptr<OutputFile>* list;
  ~DirectoryListGuard() {
    if (*list) (*list)->Close();
    list->reset();
  }
};

/// Registers the sub-directories of `directory`, and in ASC mode the trees below them.
void WalkLevel(RunContext& run, const LabelList& labels, const std::string& directory,
               OutputFile* directory_list, RegisterSink* sink) {
  for (const std::string& name : ListSubDirectories(run.disk, directory)) {
    const std::string sub = directory + "\\" + name;
    if (!run.left_out_directory.empty() && DosUpCaseText(sub) == run.left_out_directory) {
      continue;  // the web site's own directory is no part of the area
    }
    StopIfTerminated();
    BuildRegister(run, labels, sub, /*is_main=*/false, directory_list, sink);
    if (run.settings.mode == ListMode::kAsc) WalkLevel(run, labels, sub, directory_list, sink);
    run.disk.DoneWithDirectory(sub);
  }
}

}  // namespace

std::vector<std::string> ListSubDirectories(DiskInterface& disk, const std::string& directory) {
  std::vector<std::string> names;
  disk.FindSubDirectories(directory, &names);
  return names;
}

bool WalkSubDirectories(RunContext& run, const LabelList& labels, const std::string& directory,
                        RegisterSink* sink) {
  const RunSettings& settings = run.settings;
  std::unique_ptr<OutputFile> list;
  DirectoryListGuard guard{&list};
  const bool make_list =
      settings.mode == ListMode::kBin && settings.dir_list_on_top && settings.make_great;
  if (make_list) {
    int result = kIoOk;
    list = run.disk.Create(kDirectoryListName, &result);
    if (!list) FatalError(FatalCode::kTempFile, /*step_code=*/4);
    list->WriteLine(ListTopLine());
    list->WriteLine(ListTitleLine());
    list->WriteLine(ListHeadRule());
  }
  WalkLevel(run, labels, directory, list.get(), sink);
  if (!make_list) return false;
  list->WriteLine(ListClosingLine());
  list->WriteLine("");
  list->WriteLine("");
  const int closed = list->Close();
  list.reset();
  // A list that did not reach the disk whole would cut the great register short.
  if (closed != kIoOk) {
    run.disk.Erase(kDirectoryListName);
    FatalError(FatalCode::kTempFile, /*step_code=*/4);
  }
  return true;
}
