/*
 * Gives a test its own host directory and removes it at the end, with helpers that take paths
 * relative to it.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so the template must be a modifiable string.
  std::string tmpl = (fs::temp_directory_path() / "quilldex-test-XXXXXX").string();
  path = fs::canonical(mkdtemp(tmpl.data())).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows links, so a link is passed over to leave its target's mode as it was.
    if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(path, ec);
}

void TempDir::Write(const std::string& relative, const std::string& contents) const {
  std::ofstream out(*this / relative, std::ios::binary);
  out << contents;
}

std::string TempDir::Read(const std::string& relative) const {
  std::ifstream in(*this / relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void TempDir::MakeDir(const std::string& relative) const {
  fs::create_directories(*this / relative);
}

bool TempDir::Exists(const std::string& relative) const {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat((*this / relative).c_str(), &st) == 0;
}

struct stat TempDir::Stat(const std::string& relative) const {
  struct stat st = {};
  lstat((*this / relative).c_str(), &st);
  return st;
}
