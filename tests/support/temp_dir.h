#ifndef QUILLDEX_TESTS_SUPPORT_TEMP_DIR_H_
#define QUILLDEX_TESTS_SUPPORT_TEMP_DIR_H_

#include <sys/stat.h>

#include <string>

/// A temporary host directory that goes away with its contents (made writable first, so that
/// read-only entries go too).
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& relative) const { return path + "/" + relative; }
  void Write(const std::string& relative, const std::string& contents) const;
  std::string Read(const std::string& relative) const;
  void MakeDir(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  /// The entry's lstat (zeroes when there is none).
  struct stat Stat(const std::string& relative) const;

  std::string path;  ///< its canonical host path
};

#endif  // QUILLDEX_TESTS_SUPPORT_TEMP_DIR_H_
