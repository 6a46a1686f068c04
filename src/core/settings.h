#ifndef QUILLDEX_CORE_SETTINGS_H_
#define QUILLDEX_CORE_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

/// Kind of register lists a run writes.
enum class ListMode { kAsc, kBin };

/// "ASC" or "BIN".
const char* ListModeText(ListMode mode);

/// Which header file tops the great register.
enum class GreatHeaderKind { kNone = 0, kAsc = 1, kBin = 2 };

/// The version shown on the screen and in every report.
inline constexpr const char* kVersionText = "ver 2.50";
/// The version number alone, as --version shows it.
inline constexpr const char* kVersionNumber = "2.50";

/// The built-in credit texts: the author's name and call sign.
inline constexpr const char* kAuthorName = "The QUILLDEX developers";
inline constexpr const char* kAuthorCallSign = "QDX";

/// The bytes of archives that /D reads in a whole run, unless --archive-budget says otherwise.
inline constexpr int64_t kDefaultArchiveBudget = int64_t{4} << 30;

/// What the operator asked for, on the command line and in the setup file, and the two
/// switches that the setup reading decides. The command line and the setup reader fill it;
/// from then on every step reads it through a const reference.
struct RunSettings {
  // Command line.
  std::string area_path;
  ListMode mode = ListMode::kAsc;
  bool user_inputs = false;      // /U
  bool exclude_binary = false;   // /X
  bool force_check = false;      // /C
  bool dir_list_on_top = false;  // /L
  bool use_first_line = false;   // /F
  bool no_subdirs = false;       // /S
  bool make_great = false;       // /G
  bool archive_descriptions = false;  // /D: FILE_ID.DIZ or DESC.SDI of an archive
  bool write_files_bbs = false;     // --files-bbs: a FILES.BBS in every registered directory
  bool write_descript_ion = false;  // --descript-ion: a DESCRIPT.ION likewise
  int64_t archive_budget = kDefaultArchiveBudget;  // --archive-budget: bytes /D may read

  // Setup file.
  std::string system_name;     // exactly 8 characters once read
  std::string recipient_name;  // exactly 8 characters once read
  std::string great_name_asc;
  std::string great_name_bin;
  std::string news_file_name;
  bool message_file_on = false;
  std::string message_file_path;
  bool news_on = false;
  int news_lifetime = 0;  // 16-bit range
  std::vector<std::string> description_line_patterns;  // up to 10 of up to 14 characters
  std::vector<std::string> delete_file_patterns;       // up to 5 of up to 10 characters
  std::vector<std::string> remove_line_patterns;       // up to 5 of up to 10 characters

  // Decided while the setup file is read.
  bool labels_loaded = false;
  GreatHeaderKind great_header = GreatHeaderKind::kNone;
};

#endif  // QUILLDEX_CORE_SETTINGS_H_
