#ifndef QUILLDEX_PLATFORM_SITE_DIRECTORY_H_
#define QUILLDEX_PLATFORM_SITE_DIRECTORY_H_

#include <cstdint>
#include <memory>
#include <string>

/// A file being written in a site directory: its bytes are kept in memory up to a bound and
/// beyond it written to a work file under an exclusive temporary name beside the file. Commit
/// puts them in place under the file's own name through such a work file, renamed over it;
/// destroyed before, it removes its work file.
class SiteFile {
 public:
  virtual ~SiteFile() = default;
  /// Appends bytes (buffered); false once a write has failed.
  virtual bool Write(const std::string& bytes) = 0;
  /// What Commit did.
  enum class Outcome { kReplaced, kUnchanged, kFailed };
  /// Compares the bytes written with the file `name` as it is; replaces it in one step
  /// (renamed over it) only when they differ or it is missing, otherwise removes the work
  /// file. `*error` gets the errno of a failure.
  virtual Outcome Commit(int* error) = 0;
};

/// A file of a site directory opened for reading, by position.
class SiteReader {
 public:
  virtual ~SiteReader() = default;
  virtual int64_t size() const = 0;
  /// Reads `size` bytes at `at`; false when they cannot all be read.
  virtual bool ReadAt(int64_t at, char* data, size_t size) const = 0;
};

/// A host directory that the program writes a static site into, worked in through its
/// descriptor only: names are single components (never "/", "." or ".."), links are never
/// followed, and nothing outside it is reached.
class SiteDirectory {
 public:
  virtual ~SiteDirectory() = default;
  /// Begins the file `name` (see SiteFile). Null on failure, with `*error` set.
  virtual std::unique_ptr<SiteFile> Begin(const std::string& name, int* error) = 0;
  /// Opens the regular file `name` for reading; null when it is missing or no regular file.
  virtual std::unique_ptr<SiteReader> Read(const std::string& name, int* error) = 0;
  /// Removes the regular file `name`; 0 or an errno (ENOENT when it is gone already).
  virtual int Remove(const std::string& name) = 0;
  /// The sub-directory `name`, made (mode 0755) when it is missing; null on failure or when
  /// `name` is no directory (a link is no directory).
  virtual std::unique_ptr<SiteDirectory> Sub(const std::string& name, int* error) = 0;
  /// Removes the work files that a killed run of this program left here (their process is
  /// gone); gives how many.
  virtual int RemoveLeftovers() { return 0; }
};

/// Opens (making it, mode 0755, when it is missing) the host directory `path` as a site
/// directory: opened once, O_DIRECTORY|O_NOFOLLOW. Null with `*error` set on failure.
std::unique_ptr<SiteDirectory> OpenSiteDirectory(const std::string& path, int* error);

/// The device and inode of the host directory `path` (links followed); false when it
/// cannot be read.
bool HostDirectoryIdentity(const std::string& path, uint64_t* device, uint64_t* inode);

#endif  // QUILLDEX_PLATFORM_SITE_DIRECTORY_H_
