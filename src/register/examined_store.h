#ifndef QUILLDEX_REGISTER_EXAMINED_STORE_H_
#define QUILLDEX_REGISTER_EXAMINED_STORE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/run_events.h"
#include "core/settings.h"
#include "disk/disk_interface.h"

/// What the run examined and found nothing in is kept in the current directory, beside the
/// run log, under this name, so that the next run need not read those files again.
inline constexpr const char* kExaminedStoreName = "QUILLDEX.EXM";
/// Its work copy, written as the walk goes and put in its place whole at the run's end.
inline constexpr const char* kExaminedStoreWorkName = "QUILLDEX.EX$";

/// What examining one file gave when it gave no description: the file as it was examined,
/// and which examinations found nothing.
struct ExaminedFile {
  FileIdentity identity;
  /// Its text was scanned and held nothing that acts on it: no description, no delete
  /// pattern, no line cut.
  bool text_known = false;
  bool binary = false;      ///< with text_known: the scan found a NUL byte in its head
  bool plain_text = false;  ///< with text_known: the scan found no control character
  /// With text_known: the remove rules matched lines that stay, for this reason (told
  /// again each run, as the scan tells it).
  std::optional<LeftAloneReason> lines_left;
  /// It was looked at as an archive (/D) and carries no description.
  bool archive_known = false;
  int64_t archive_bytes = 0;  ///< with archive_known: the bytes the helper read of it
};

/// The fingerprint of what governs what examining a file finds, besides the file itself:
/// the setup file's description, delete and remove patterns, /F, and the archive helper
/// (`helper_stamp`, which tells one build of it from another). A store made under another
/// fingerprint is not taken.
uint64_t ExaminationFingerprint(const RunSettings& settings, std::string_view helper_stamp);

class ExaminedStore;

/// What the store holds of one directory, read when the directory was begun
/// (ExaminedStore::Begin), and what the run noted of it since. Used by one thread at a time;
/// it goes back to the store with ExaminedStore::End, or is dropped with nothing kept.
class ExaminedDirectory {
 public:
  ExaminedDirectory(const ExaminedDirectory&) = delete;
  ExaminedDirectory& operator=(const ExaminedDirectory&) = delete;

  /// The directory's DOS path, as it was begun.
  const std::string& directory() const { return directory_; }
  /// True when the store holds anything for the file `name` of the directory.
  bool Holds(const std::string& name) const;
  /// What the store holds of the file `name`, whatever the file is now; null when nothing.
  const ExaminedFile* Held(const std::string& name) const;
  /// What the store knows of the file `name` while it still has `identity`; null otherwise.
  const ExaminedFile* Find(const std::string& name, const FileIdentity& identity) const;
  /// Keeps, for the next run, what examining the file `name` gave (files in any order, each
  /// once). A file changed in the last seconds before the directory was begun is not kept.
  /// What Held gave may be kept on as it is: it is checked whenever it is used.
  void Note(const std::string& name, const ExaminedFile& file);
  /// Lets go of what the store held of the files, once nothing more is looked up: what was
  /// noted stays for End. What Holds, Held and Find gave is gone with it.
  void Looked() { std::unordered_map<std::string, ExaminedFile>().swap(known_); }

 private:
  friend class ExaminedStore;
  ExaminedDirectory(const ExaminedStore* store, std::string directory, int64_t began_ns,
                    bool write)
      : store_(store), directory_(std::move(directory)), began_ns_(began_ns), write_(write) {}

  const ExaminedStore* store_;  // the store it was begun in, and may end in
  std::string directory_;
  int64_t began_ns_;
  bool write_;
  std::unordered_map<std::string, ExaminedFile> known_;  // by DOS name
  // The record read, whole, and where it begins in the store: a record written the same
  // need not be written again.
  int64_t head_ = -1;
  std::string record_;
  std::vector<std::pair<std::string, ExaminedFile>> noted_;
};

/// The store of files examined with nothing found. The file holds a header (its format and
/// fingerprint), then one record per directory in the order the walk wrote them: the
/// directory's DOS path and its files, each by DOS name with its identity and what was
/// known of it, the record closed by a checksum. It is read a directory at a time (an index
/// of the records' places is made when it is opened) and written likewise, so that what is
/// held is one directory's files. A store that is missing, damaged, from another build or
/// setup, or not the run's own (not owned by the run's user alone, see
/// DiskInterface::OwnedByRun) gives nothing, record by record where it can: every file it
/// does not vouch for is examined as without it. A file is vouched for only while its
/// identity is the one it was examined with, and a file changed too short a time before it
/// was examined is not kept (its time stamps may not yet tell a change made just after).
///
/// Several directories may be begun at once, from several threads (Begin), each read into
/// an ExaminedDirectory of its own; they are ended on one thread in the walk's order (End),
/// which is the order of the records written. BeginDirectory and the calls after it work on
/// one current directory of the store's own, for a walk that takes one directory at a time.
class ExaminedStore {
 public:
  /// `read`: false to take nothing of the store there (--rescan). `write`: false to leave
  /// the file as it is (a trial run).
  ExaminedStore(DiskInterface& disk, uint64_t fingerprint, bool read, bool write);
  /// Erases the work copy unless Save put it in place: a stopped run leaves the store there.
  ~ExaminedStore();
  ExaminedStore(const ExaminedStore&) = delete;
  ExaminedStore& operator=(const ExaminedStore&) = delete;

  /// The files of `directory` (DOS path) that the store knows; `now_ns` is the host time
  /// (nanoseconds since 1970) before any of them is looked at. Safe to call from several
  /// threads at once, for different directories, in any order, while End runs too.
  std::unique_ptr<ExaminedDirectory> Begin(const std::string& directory, int64_t now_ns);
  /// The directory's register is written: what was noted goes into the work copy. Called on
  /// one thread, in the walk's order; a directory begun and never ended keeps nothing. A
  /// null one, or one begun in another store, is ignored.
  void End(std::unique_ptr<ExaminedDirectory> directory);
  /// True when the store holds a record of `directory` (DOS path). Safe from any thread: it
  /// answers from the index made when the store was opened.
  bool HasRecord(const std::string& directory) const;

  /// Begin, into the store's current directory; forgets the one begun before, unless it was
  /// ended.
  void BeginDirectory(const std::string& directory, int64_t now_ns);
  /// As ExaminedDirectory's, for the current directory; nothing without one.
  bool Holds(const std::string& name) const;
  const ExaminedFile* Held(const std::string& name) const;
  const ExaminedFile* Find(const std::string& name, const FileIdentity& identity) const;
  void Note(const std::string& name, const ExaminedFile& file);
  /// End, of the current directory.
  void EndDirectory();
  /// Puts the work copy in place of the store (or, when nothing was noted, erases the
  /// store; when it came out as the store is, writes nothing); false when it could not be
  /// written. Called once every directory is ended or dropped.
  bool Save();

  /// Files changed less than this before their directory was begun are not kept.
  static constexpr int64_t kSettleNanoseconds = int64_t{3} * 1000 * 1000 * 1000;

 private:
  struct Place {
    int64_t head = 0;    // of the record
    int64_t offset = 0;  // of the record's files
    uint32_t count = 0;
    uint64_t bytes = 0;
  };
  void Load();
  void ReadRecord(const Place& place, ExaminedDirectory* into) const;
  void Write(const std::string& bytes);
  /// The new store differs from the old one from here on: the work copy is made, with what
  /// matched so far copied from the old one.
  void Diverge();

  DiskInterface& disk_;
  const uint64_t fingerprint_;
  const bool write_;
  // The old store, read from several threads: each read (a seek and what follows) is made
  // under in_mutex_.
  mutable std::mutex in_mutex_;
  std::unique_ptr<InputFile> in_;
  // By upper-cased DOS path; made when the store is opened and not changed after.
  std::unordered_map<std::string, Place> places_;
  std::unique_ptr<ExaminedDirectory> current_;  // BeginDirectory's
  // What follows is End's and Save's, on the one thread that ends directories. While the new
  // store comes out as the old one, nothing is written: same_ bytes of it matched, and the
  // record an ended directory read is the one to match next when it begins there.
  bool diverged_ = true;
  int64_t same_ = 0;
  size_t records_ = 0;  // in the new store
  std::unique_ptr<OutputFile> out_;
  bool out_failed_ = false;
  bool saved_ = false;
};

#endif  // QUILLDEX_REGISTER_EXAMINED_STORE_H_
