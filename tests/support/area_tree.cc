/*
 * Finds the fixture tree beside the test sources, reads directory trees into maps, and builds a
 * ready area in a test host. FillFixtureArea copies, then writes, then sets dates, because writing
 * a file renews its modification time.
 */
#include "support/area_tree.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_host.h"

namespace fs = std::filesystem;

std::string FixtureDirectory() {
  return (fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "area").string();
}

TreeFiles ReadTree(const std::string& host_dir) {
  TreeFiles files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(host_dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The link test comes first because is_regular_file follows links and would accept one that
    // points to a file.
    if (it->is_symlink() || !it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files[fs::relative(it->path(), host_dir).string()] = s.str();
  }
  return files;
}

void FillFixtureArea(TestHost& host) {
  // Without an overwrite option the copy throws on a file that already exists, so the host must be
  // fresh.
  fs::copy(FixtureDirectory(), host.root, fs::copy_options::recursive);
  // A news file whose first block is past the 10 days and whose second is kept, and a
  // message file that already holds a posting.
  host.WriteFile("AREA/NEWS.TXT",
                 "New files\r\n\r\n[ 01-01-1995 ]\r\nA\\OLDNEWS.ZIP      10 An old entry\r\n"
                 "\r\n[ 14-03-1995 ]\r\nB\\KEPT.ZIP         20 A kept entry\r\n");
  host.WriteFile("MAIL.MSG", "SP SYSOP < TESTBBS\r\nan earlier posting\r\n/EX\r\n");

  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  for (const auto& [relative, contents] : ReadTree(host.root)) {
    host.SetFileDate(relative, today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
  }
  // Comes after the loop, which would otherwise date this file today as well.
  host.SetFileDate("AREA/OLD.TXT", 1990, 6, 1);
}
