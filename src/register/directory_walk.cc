#include "register/directory_walk.h"

#include <functional>
#include <memory>
#include <utility>

#include "core/run_context.h"
#include "core/run_events.h"
#include "core/stops.h"
#include "core/termination.h"
#include "disk/disk_interface.h"
#include "dos/dos_names.h"
#include "register/left_out.h"
#include "register/register_builder.h"
#include "register/side_by_side.h"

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

/// Closes the directory list when the walk ends; when a stop unwinds through it, the list
/// goes too: it is this run's work file, and no later step will take it.
struct DirectoryListGuard {
  DiskInterface& disk;
  std::unique_ptr<OutputFile>* list;
  ~DirectoryListGuard() {
    if (!*list) return;
    (*list)->Close();
    list->reset();
    disk.Erase(kDirectoryListName);
  }
};

/// One directory of the walk whose sub-directories are being registered: their names, the
/// next one to go, and how long the path of the directory is. The walk keeps one path,
/// which grows by a name on the way down and is cut back on the way up, so that each
/// level holds its names only.
struct WalkLevel {
  std::vector<std::string> names;
  size_t next = 0;
  size_t path_size = 0;
};

/// Registers the sub-directories of `directory`, and in ASC mode the trees below them,
/// depth first, down to kMostWalkLevels levels below `directory`.
void WalkTree(RunContext& run, const LabelList& labels, const std::string& directory,
              OutputFile* directory_list, RegisterSink* sink) {
  const bool whole_tree = run.settings.mode == ListMode::kAsc;
  DiskSpeedHints* const hints = run.disk.speed_hints();  // to let go of what is done with
  std::string path = directory;
  std::vector<WalkLevel> levels;
  levels.push_back(WalkLevel{ListSubDirectories(run.disk, path), 0, path.size()});
  while (!levels.empty()) {
    WalkLevel& level = levels.back();
    if (level.next == level.names.size()) {
      // Done with the directory and everything below it; the main directory stays.
      path.resize(level.path_size);
      levels.pop_back();
      if (!levels.empty() && hints) hints->DoneWithDirectory(path);
      continue;
    }
    path.resize(level.path_size);
    path += '\\';
    path += level.names[level.next];
    std::string().swap(level.names[level.next]);
    ++level.next;
    if (!run.left_out_directory.empty() && DosUpCaseText(path) == run.left_out_directory) {
      continue;  // the web site's own directory is no part of the area
    }
    StopIfTerminated();
    const RegisterOutcome outcome =
        BuildRegister(run, labels, path, /*is_main=*/false, directory_list, sink);
    // A directory left out still has its own sub-directories, each with its register; one
    // that went has none left to walk.
    if (whole_tree && outcome != RegisterOutcome::kGone && levels.size() < kMostWalkLevels) {
      levels.push_back(WalkLevel{ListSubDirectories(run.disk, path), 0, path.size()});
      continue;
    }
    if (whole_tree && outcome != RegisterOutcome::kGone &&
        !ListSubDirectories(run.disk, path).empty()) {
      WarnTooDeep(run, path);
    }
    if (hints) hints->DoneWithDirectory(path);
  }
}

}  // namespace

void WarnTooDeep(RunContext& run, const std::string& path) {
  RunWarning warning;
  warning.text = "Directories too deep left out";
  warning.path = path;
  warning.host_path = run.disk.HostPathOf(path);
  warning.reason = "more than " + std::to_string(kMostWalkLevels) +
                   " levels below the area's main directory";
  warning.output_lost = true;  // the directories below get no register
  run.events.Warning(warning);
}

std::vector<std::string> ListSubDirectories(DiskInterface& disk, const std::string& directory) {
  std::vector<std::string> names;
  disk.FindSubDirectories(directory, &names);
  return names;
}

bool WalkSubDirectories(RunContext& run, const LabelList& labels, const std::string& directory,
                        RegisterSink* sink, std::unique_ptr<InputFile>* list_read) {
  const RunSettings& settings = run.settings;
  std::unique_ptr<OutputFile> list;
  DirectoryListGuard guard{run.disk, &list};
  const bool make_list =
      settings.mode == ListMode::kBin && settings.dir_list_on_top && settings.make_great;
  if (make_list) {
    int result = kIoOk;
    list = run.disk.Create(kDirectoryListName, &result);
    if (!list) {
      FatalError(FatalCode::kTempFile, /*step_code=*/4,
                 CauseOf(run.disk, kDirectoryListName, result));
    }
    list->WriteLine(ListTopLine());
    list->WriteLine(ListTitleLine());
    list->WriteLine(ListHeadRule());
  }
  if (run.builders != nullptr) {
    SideBySide(run, labels, list.get(), sink).Walk(directory, settings.mode == ListMode::kAsc);
  } else {
    WalkTree(run, labels, directory, list.get(), sink);
  }
  if (!make_list) return false;
  list->WriteLine(ListClosingLine());
  list->WriteLine("");
  list->WriteLine("");
  std::unique_ptr<InputFile> read;
  if (list_read) read = list->ReadBack();
  const int closed = list->Close();
  list.reset();
  // A list that did not reach the disk whole would cut the great register short.
  if (closed != kIoOk || (list_read && !read)) {
    run.disk.Erase(kDirectoryListName);
    FatalError(FatalCode::kTempFile, /*step_code=*/4, CauseOf(run.disk, kDirectoryListName, closed));
  }
  if (list_read) *list_read = std::move(read);
  return true;
}
