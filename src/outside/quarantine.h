#ifndef QUILLDEX_OUTSIDE_QUARANTINE_H_
#define QUILLDEX_OUTSIDE_QUARANTINE_H_

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// A file the run takes out of the area for what it holds, and why.
struct QuarantineItem {
  std::string dos_path;   ///< full DOS path, for the log
  std::string host_path;  ///< its host path now
  std::string reason;     ///< "pattern", "virus" or "lifetime"
  std::string detail;     ///< the delete pattern or the signature's name (may be empty)
};

/// Where condemned files go instead of being erased. The register calls Move; nothing else
/// of the run knows how the files are kept. Move and TakesExpired may be called from several
/// threads at once.
class FileQuarantine {
 public:
  virtual ~FileQuarantine() = default;
  /// Takes the file out of the area: true once it is gone from there (kept whole in the
  /// quarantine; `*error` then is 0, or the errno of a log line that could not be written);
  /// false, with the errno in `*error` and the file left where it was.
  virtual bool Move(const QuarantineItem& item, int* error) = 0;
  /// Whether files past their directory's lifetime go to the quarantine too.
  virtual bool TakesExpired() const = 0;
};

/// The host quarantine: a directory outside the area, worked in through its descriptor
/// alone. A file goes to DIR/<its host path below the area's root>, with ".1", ".2", ...
/// after its name when that is taken; a file on another file system is copied under an
/// exclusive temporary name in DIR, synced, renamed into place, and only then erased from
/// the area. Each move adds one line to DIR/QUARANTINE.LOG. Moves from several threads at
/// once each take a name of their own, and their log lines are written whole, one after
/// the other.
class HostQuarantine : public FileQuarantine {
 public:
  /// The temporary copies' names begin so; one left by a killed run is removed by Open.
  static constexpr const char* kTemporaryPrefix = ".quilldex-copy-";
  static constexpr const char* kLogName = "QUARANTINE.LOG";

  /// Opens (making it, mode 0700, when missing) the quarantine `directory`, an absolute
  /// host path; `area_root` is the area's main directory on the host, inside which the
  /// quarantine may not lie. Removes leftover temporary copies and, with `keep_days` >= 0,
  /// every kept file put there more than that many days before `now`. Null with a message
  /// in `*error` when the directory cannot be used.
  static std::unique_ptr<HostQuarantine> Open(const std::string& directory,
                                              const std::string& area_root, bool take_expired,
                                              int keep_days, time_t now, std::string* error);
  ~HostQuarantine() override;

  bool Move(const QuarantineItem& item, int* error) override;
  bool TakesExpired() const override { return take_expired_; }

  /// How many files the opening removed for their age.
  int64_t purged() const { return purged_; }

 private:
  HostQuarantine(int fd, std::string root, std::string given_root, bool take_expired)
      : fd_(fd), root_(std::move(root)), given_root_(std::move(given_root)),
        take_expired_(take_expired) {}
  bool CopyAcross(int from_dir, const std::string& from_name, int to_dir,
                  std::string* final_name, int* error);
  int Log(const QuarantineItem& item, const std::string& kept_as, int64_t size);

  int fd_;
  std::string root_;        // the area's root, real, ending without "/"
  std::string given_root_;  // the same as the disk names it (through the operator's links)
  bool take_expired_;
  int64_t purged_ = 0;
  std::atomic<uint64_t> copies_{0};  // numbers the temporary copies
  // Held while a move picks its free name (the host's rename that never replaces may be a
  // look and a rename, on a file system without it), and while a log line is written.
  std::mutex naming_;
  std::mutex log_;
};

/// A quarantine that moves nothing, for a trial run: every move succeeds on paper.
class PlannedQuarantine : public FileQuarantine {
 public:
  explicit PlannedQuarantine(bool take_expired) : take_expired_(take_expired) {}
  bool Move(const QuarantineItem&, int*) override { return true; }
  bool TakesExpired() const override { return take_expired_; }

 private:
  bool take_expired_;
};

/// A name or text as QUARANTINE.LOG holds it: in double quotes, every byte outside printable
/// ASCII, the quote and the backslash written as \xNN.
std::string QuarantineLogText(const std::string& text);

#endif  // QUILLDEX_OUTSIDE_QUARANTINE_H_
