#ifndef QUILLDEX_TESTS_SUPPORT_AREA_TREE_H_
#define QUILLDEX_TESTS_SUPPORT_AREA_TREE_H_

#include <map>
#include <string>

class TestHost;

/// Every regular file below a host directory, by path relative to it, with its contents.
/// Symbolic links and other entries are left out.
using TreeFiles = std::map<std::string, std::string>;
TreeFiles ReadTree(const std::string& host_dir);

/// Fills the test host with the whole-run fixture (tests/fixtures/area): setup and header
/// files in the current directory, the area below AREA. Every file is dated today, but for
/// AREA/OLD.TXT, dated 1990 so that the area's lifetime erases it; a news file with an old
/// and a kept block and a message file with an earlier posting are added.
void FillFixtureArea(TestHost& host);

/// The fixture tree's host directory.
std::string FixtureDirectory();

#endif  // QUILLDEX_TESTS_SUPPORT_AREA_TREE_H_
