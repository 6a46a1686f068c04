#include "run/command_line.h"

#include <climits>
#include <string_view>

#include "core/stops.h"
#include "core/text.h"
#include "dos/cp437.h"
#include "disk/disk_interface.h"
#include "disk/file_exists.h"
#include "terminal/screen.h"

namespace {

const char* const kOptionWords[] = {"-A", "-B", "/U", "/X", "/C", "/L", "/F", "/S", "/G", "/D"};

bool IsOptionWord(const std::string& word) {
  for (const char* legal : kOptionWords) {
    if (word == legal) return true;
  }
  return false;
}

/// True when the upper-cased text is nothing but legal option words run together, such as
/// "/U/G" or "/X".
bool IsOnlyOptionWords(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    if (!IsOptionWord(text.substr(i, 2))) return false;
  }
  return true;
}

/// A parameter typed as a host directory, such as /srv/area or files/sub: it holds a "/", is
/// more than slashes, is not an option run, and names an existing host directory exactly as
/// typed (absolute, or below the current directory). Gives the directory's DOS form. One
/// that begins with "/" and holds a further "/" but names no directory is a host path all
/// the same: refused with the directory message, naming it as typed (`text`, CP437).
bool HostAreaPath(DiskInterface& disk, const std::string& raw, const std::string& text,
                  const std::string& upper, std::string* dos_path) {
  if (raw.find('/') == std::string::npos) return false;
  if (raw.find_first_not_of('/') == std::string::npos) return false;
  if (IsOnlyOptionWords(upper)) return false;
  if (disk.HostDirectoryToDos(raw, dos_path)) return true;
  if (raw[0] == '/' && raw.find('/', 1) != std::string::npos) {
    MessageStop("\"" + text + "\" is not a legale directory");
  }
  return false;
}

/// Tests a path and makes it the area path, or stops with the directory message.
void TakeAreaPath(std::string path, DiskInterface& disk, RunSettings* settings) {
  if (!IsLegalDirectory(disk, &path)) MessageStop("\"" + path + "\" is not a legale directory");
  settings->area_path = path;
}

/// The parameter that sets the budget of /D, then "=" and its value.
constexpr const char* kBudgetParameter = "--archive-budget";

const char* const kConflictMessage = "/F and /U options can not be used at the same time";

}  // namespace

void ReadCommandLine(const std::vector<std::string>& parameters, DiskInterface& disk,
                     RunSettings* settings) {
  for (const std::string& raw : parameters) {
    std::string text;
    Utf8ToCp437(raw, &text);  // a character CP437 lacks stays as "?"
    std::string upper = UpCaseText(text);
    std::string dos_path;
    if (HostAreaPath(disk, raw, text, upper, &dos_path)) {
      // A drive's root comes as "C:\"; the area path never ends in "\".
      while (dos_path.size() > 2 && dos_path.back() == '\\') dos_path.pop_back();
      settings->area_path = dos_path;
    } else {
      ParseParameter(upper, disk, settings);
    }
  }
}

void ParseParameter(const std::string& piece, DiskInterface& disk, RunSettings* settings) {
  // Each round takes the path or the option word at the front of the rest of the piece.
  std::string rest = piece;
  while (!rest.empty()) {
    size_t dash = rest.find('-');
    size_t slash = rest.find('/');
    bool has_dash = dash != std::string::npos;
    bool has_slash = slash != std::string::npos;

    if (!has_dash && !has_slash) {
      TakeAreaPath(rest, disk, settings);
      return;
    }

    // An option run: the piece begins with its marker and holds no marker of the other kind.
    if ((dash == 0 && !has_slash) || (slash == 0 && !has_dash)) {
      size_t next = rest.find(rest[0], 1);
      if (next == std::string::npos) {
        HandleOption(rest, settings);
        return;
      }
      HandleOption(rest.substr(0, next), settings);
      rest.erase(0, next);
      continue;
    }

    // A path with options glued on. Without a "/" after the first character there is no path
    // part to split off (C:\NEW-FILES, /U-B): the whole piece is the path.
    if (!has_slash || slash == 0) {
      TakeAreaPath(rest, disk, settings);
      return;
    }
    TakeAreaPath(rest.substr(0, slash), disk, settings);
    rest.erase(0, slash);
  }
}

void HandleOption(const std::string& word, RunSettings* settings) {
  RunSettings& s = *settings;
  bool asc = s.mode == ListMode::kAsc;
  if (word == "-A") {
    s.mode = ListMode::kAsc;
  } else if (word == "-B") {
    s.mode = ListMode::kBin;
  } else if (word == "/U") {
    if (s.use_first_line) MessageStop(kConflictMessage);
    s.user_inputs = true;
  } else if (word == "/X" && asc) {
    s.exclude_binary = true;
  } else if (word == "/C") {
    s.force_check = true;
  } else if (word == "/L") {
    s.dir_list_on_top = true;
  } else if (word == "/F" && !s.user_inputs) {
    s.use_first_line = true;
  } else if (word == "/S" && asc) {
    s.no_subdirs = true;
  } else if (word == "/G") {
    s.make_great = true;
  } else if (word == "/D") {
    s.archive_descriptions = true;
  } else if (word == "/X" || word == "/S") {
    MessageStop("\"" + word + "\" is not a legale option in list mode A - program stoped");
  } else if (word == "/F") {
    MessageStop(kConflictMessage);
  } else {
    MessageStop("\"" + word + "\" is not a legale option - program stoped");
  }
}

bool IsLegalDirectory(DiskInterface& disk, std::string* path) {
  size_t end = path->find_last_not_of('\\');
  path->erase(end == std::string::npos ? 0 : end + 1);
  if (path->empty()) *path = disk.CurrentDirectory().substr(0, 2);
  return FileExists(disk, *path + "\\*.*");
}

void ShowUsage(Screen& screen) {
  screen.ClearWindow();
  for (const std::string& line : UsageLines()) screen.WriteLine(line);
}

std::vector<std::string> UsageLines() {
  return {
      std::string("QUILLDEX version ") + kVersionText + " (c) 2026 by " + kAuthorName,
      "",
      "Syntax: QUILLDEX [-A][-B] path [/X] [/U] [/S] [/G] [/F] [/L] [/D]",
      "",
      "-A   : Make ASC type list (Default)",
      "-B   : Make BIN type list",
      "",
      "/U   : Let user type missing describtion",
      "/G   : Make great REGISTER file",
      "/F   : Use first line from ascii file as describtion if its not found",
      "/C   : Force check of lines, even if subject exist (remove lines/files)",
      "/D   : Use FILE_ID.DIZ or DESC.SDI in archives as description if not found",
      "",
      "ONLY for BIN type list:",
      "/L   : Put list of directorys in top of \"/G\" list",
      "",
      "ONLY for ASC type list:",
      "/X   : Don NOT include EXE type files in registers",
      "/S   : Do NOT include sub-directory's",
  };
}

bool ParseByteCount(const std::string& text, int64_t* bytes) {
  size_t digits = 0;
  uint64_t value = 0;
  constexpr uint64_t kMost = uint64_t{INT64_MAX};
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    if (value > kMost) return false;
    ++digits;
  }
  if (digits == 0 || digits + 1 < text.size()) return false;
  int shift = 0;
  if (digits < text.size()) {
    switch (text[digits]) {
      case 'k': case 'K': shift = 10; break;
      case 'm': case 'M': shift = 20; break;
      case 'g': case 'G': shift = 30; break;
      default: return false;
    }
  }
  if (value > (kMost >> shift)) return false;
  *bytes = static_cast<int64_t>(value << shift);
  return true;
}

void RefuseParameter(const std::string& parameter) {
  std::string text;
  Utf8ToCp437(parameter, &text);
  MessageStop("\"" + text + "\" is not a legale option - program stoped");
}

CommandExtensions TakeExtensions(std::vector<std::string>* parameters) {
  CommandExtensions found;
  std::vector<std::string> rest;
  // An option with a value: "--NAME=VALUE" or "--NAME" then VALUE.
  auto valued = [&](size_t* i, const std::string& option, std::string* value) {
    const std::string& parameter = (*parameters)[*i];
    if (parameter.compare(0, option.size() + 1, option + "=") == 0) {
      *value = parameter.substr(option.size() + 1);
    } else if (parameter != option) {
      return false;
    } else if (*i + 1 < parameters->size()) {
      *value = (*parameters)[++*i];
    } else {
      value->clear();
    }
    if (value->empty() && found.error.empty()) found.error = option + " needs a value";
    return true;
  };
  for (size_t i = 0; i < parameters->size(); ++i) {
    std::string& parameter = (*parameters)[i];
    if (valued(&i, "--html", &found.html_dir) || valued(&i, "--html-files", &found.html_files) ||
        valued(&i, "--quarantine", &found.quarantine_dir) ||
        valued(&i, "--quarantine-days", &found.quarantine_days) ||
        valued(&i, "--scan-socket", &found.scan_socket)) {
      continue;
    }
    if (parameter == "--quarantine-expired") {
      found.quarantine_expired = true;
      continue;
    }
    if (parameter == "--scan") {
      found.scan = true;
      continue;
    }
    if (parameter == "--dry-run") {
      found.dry_run = true;
    } else if (parameter == "--help") {
      found.help = true;
    } else if (parameter == "--version") {
      found.version = true;
    } else if (parameter == "--files-bbs") {
      found.files_bbs = true;
    } else if (parameter == "--descript-ion") {
      found.descript_ion = true;
    } else if (parameter == "--rescan") {
      found.rescan = true;
    } else if (parameter.rfind(kBudgetParameter, 0) == 0) {
      const size_t name = std::string_view(kBudgetParameter).size();
      int64_t bytes = 0;
      if (parameter.size() > name && parameter[name] == '=' &&
          ParseByteCount(parameter.substr(name + 1), &bytes)) {
        found.archive_budget = bytes;
      } else if (found.refused.empty()) {
        found.refused = parameter;
      }
    } else if (parameter.size() > 2 && parameter.compare(0, 2, "--") == 0) {
      // A long option this build does not know is refused by its whole name.
      if (found.refused.empty()) found.refused = parameter;
    } else {
      rest.push_back(std::move(parameter));
    }
  }
  *parameters = std::move(rest);
  return found;
}

std::vector<std::string> ExtensionLines() {
  return {
      "Extensions, each a parameter of its own:",
      "--dry-run        : Trial run: change nothing, list what the run log would receive",
      "--help           : Show this text",
      "--version        : Show the version",
      "--archive-budget=BYTES : With /D, read at most BYTES of archives (K, M, G; 4G)",
      "--html DIR       : Write the area's web site into the host directory DIR",
      "--html-files URL : Link the web site's files to URL and their host paths",
      "--quarantine DIR : Move files condemned for their content to DIR, not erase them",
      "--quarantine-expired : With --quarantine, move expired files there too",
      "--quarantine-days N : Remove what came into the quarantine over N days ago",
      "--scan           : Scan every file new to its register with the clamd daemon",
      "--scan-socket PATH : The daemon's socket (/run/clamav/clamd.ctl)",
      "--files-bbs      : Write each registered directory's FILES.BBS from its register",
      "--descript-ion   : Write each registered directory's DESCRIPT.ION from its register",
      "--rescan         : Examine every file again, whatever earlier runs found in it",
  };
}
