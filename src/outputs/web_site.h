#ifndef QUILLDEX_OUTPUTS_WEB_SITE_H_
#define QUILLDEX_OUTPUTS_WEB_SITE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "register/register_builder.h"

class SiteDirectory;
class SiteFile;
class SpillFile;
struct RunContext;

/// The name of the site's own state in its directory: the page number of each directory and
/// the hash of the register its page was made from, what else the pages depend on, and
/// every file the site wrote there.
inline constexpr const char* kSiteStateName = ".quilldex-site";
/// Beside it, the day each file was first registered, by directory.
inline constexpr const char* kSiteFilesName = ".quilldex-files";

/// Files per record script (s/rN.js) of the search.
inline constexpr uint64_t kSiteRecordsPerChunk = 1000;

/// The static web site of the area, made from the registers as they are written (a sink
/// beside the great register): index.html, new.html, one page per directory under d/, the
/// search's scripts under s/, site.css and search.js. The bytes of each register are only
/// hashed as they come; while every register is the one the site's state was made from,
/// nothing is written, so a run over an unchanged area changes no file of the site. From
/// the first one that differs on, each register is read back once it is in place (the
/// earlier ones too) and its page written. Each file is written under a temporary name and
/// put in place only when its bytes changed; the files of an earlier run that this one did
/// not write again are removed, and only those. It holds one directory's entries at a time;
/// the search's words wait in memory up to a bound, beyond it in a spill file. A failure to
/// write ends the site's work with one warning of the run (output lost); the registers are
/// not touched by it.
class WebSite : public RegisterSink {
 public:
  /// `directory` is the open site directory and `host_path` its host path (for the
  /// warning); `files_url`, when not empty, the address the area's files are served under
  /// (ending in "/"); `area_path` the area's main directory. `spill` may be null (then the
  /// words stay in memory).
  WebSite(RunContext& run, SiteDirectory& directory, std::string host_path,
          std::string area_path, std::string files_url, SpillFile* spill);
  ~WebSite() override;
  WebSite(const WebSite&) = delete;
  WebSite& operator=(const WebSite&) = delete;

  /// A file the run registered anew (the run's NewFile event), by its full DOS path.
  void NoteNewFile(const std::string& path);

  void RegisterBegun(const std::string& directory) override;
  void Take(const std::string& bytes) override;
  void RegisterDone() override;

  /// Writes the pages and scripts that wait for the whole area, removes what an earlier
  /// run wrote and this one did not, and saves the state.
  void Finish();

  /// How many files this run put in place (replaced or new) and how many it removed.
  int64_t files_replaced() const { return replaced_; }
  int64_t files_removed() const { return removed_; }

 private:
  struct Entry {
    std::string name, size, date, description;
  };
  struct OldDirectory {
    uint64_t number = 0;
    int64_t offset = 0, length = 0;  // its file lines in the old state
  };

  void Start();
  void StartWriting();
  /// Leaves the check for an unchanged area: the directories passed so far are read back
  /// from their registers and written.
  void WriteFromHere();
  /// Writes the pages and words of one directory, read back from its register.
  void WriteDirectory(const std::string& directory, uint64_t hash);
  void ParseBytes(const char* data, size_t size);
  bool OldFilesExist();
  void Fail(const std::string& what, int error);
  bool Commit(std::unique_ptr<SiteFile> file, const std::string& name);
  std::unique_ptr<SiteFile> Begin(SiteDirectory* where, const std::string& name);
  void ReadOldState();
  std::map<std::string, uint32_t> OldFilesOf(const OldDirectory& old);
  void TakeLine(const std::string& line);
  void AddWords(const std::string& cp437, uint64_t id);
  void SpillWords();
  void FlushRecords();
  void WriteShards();
  /// Writes the shard of entries[begin, end), the words that share their first
  /// `characters` characters, and adds its key to `keys` ("KEY>" when it is split).
  bool WriteShard(const std::vector<std::pair<std::string, std::vector<uint64_t>>>& entries,
                  size_t begin, size_t end, size_t characters, std::vector<std::string>* keys);

  RunContext& run_;
  SiteDirectory& directory_;
  std::string host_path_;
  std::string area_path_;
  std::string files_url_;
  SpillFile* spill_;
  bool failed_ = false;
  bool started_ = false;
  std::unique_ptr<SiteDirectory> pages_dir_, search_dir_;
  std::unique_ptr<SiteFile> index_, news_, state_, area_js_, files_state_;
  int64_t files_state_size_ = 0;
  std::string area_host_;  // host path of the main directory
  uint32_t today_ = 0, cutoff_ = 0;  // yyyymmdd

  // The old state.
  std::unordered_map<std::string, OldDirectory> old_dirs_;
  std::set<std::string> old_written_;
  uint64_t next_number_ = 1;
  std::unique_ptr<class SiteReader> old_state_, old_files_;

  // While every register so far is the one the old state was made from (same directories in
  // the same order, the same bytes, no new file), nothing is written: a run over an unchanged
  // area changes no file of the site.
  bool checking_ = true;
  std::vector<std::pair<std::string, uint64_t>> old_sequence_;  // directory, register hash
  std::vector<std::pair<std::string, uint64_t>> passed_;        // passed while checking
  std::string old_params_, params_;
  // The state and the files state are put in place one after the other: each names the
  // generation they were written in, and files state of another generation is not used.
  std::string old_generation_, generation_;
  uint32_t old_cutoff_ = 0, old_first_new_ = 0, first_new_ = 0;

  // The register at hand.
  uint64_t hash_ = 0;  // of the register's bytes, taken eight at a time
  char pending_[8] = {};
  size_t pending_size_ = 0;
  uint64_t register_size_ = 0;
  void Mix(uint64_t word) {
    hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
    hash_ ^= hash_ >> 29;
  }
  std::string directory_path_;
  std::string line_;
  int section_ = 0;  // 0 header, 1 entries, 2 footer
  int header_line_ = 0;
  std::string box_description_;
  std::vector<Entry> entries_;
  std::set<std::string> new_names_;  // of the directory at hand
  bool in_register_ = false;

  // The area so far.
  std::vector<std::string> written_;
  uint64_t files_ = 0, new_files_ = 0, directories_ = 0;
  uint64_t bytes_ = 0;
  std::string newest_;
  std::string records_;  // the record script being filled
  uint64_t records_in_chunk_ = 0, chunk_ = 0;
  bool first_dir_in_area_js_ = true;

  // The search words: per shard key, pairs of word and file number (word, NUL, number as
  // decimal, NUL), in memory up to a bound; earlier parts in the spill file.
  std::map<std::string, std::string> words_;
  std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> spilled_;
  size_t words_bytes_ = 0;

  int64_t replaced_ = 0, removed_ = 0;
};

#endif  // QUILLDEX_OUTPUTS_WEB_SITE_H_
