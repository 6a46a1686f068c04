#ifndef QUILLDEX_PLATFORM_HOST_DIRECTORY_H_
#define QUILLDEX_PLATFORM_HOST_DIRECTORY_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

/// What a directory listing tells of an entry, as far as walking a path needs it.
enum class EntryKind : uint8_t { kUnknown, kDirectory, kLink, kOther };

/// The kind of a listed entry by its d_type.
EntryKind KindOfListed(unsigned char d_type);

/// Reads the directory open as `dir_fd` from its start (the descriptor's position moves),
/// handing each entry but "." and ".." to `each` until it returns false. False, with the
/// host errno in `*error`, when the directory cannot be read.
bool ListDirectory(int dir_fd, const std::function<bool(const char* name, EntryKind kind)>& each,
                   int* error);

struct NamedEntry {
  std::string host;  ///< host name (UTF-8 bytes as the host has them)
  EntryKind kind = EntryKind::kUnknown;
};

/// The DOS names of one host directory's entries, both ways, read once and then kept
/// current by the caller's own changes.
class DirectoryNames {
 public:
  /// Reads the directory open as `dir_fd` (which stays open) and names every entry; on an
  /// alias clash the entry that came first keeps the alias (see AssignDosNames). False, with
  /// the host errno in `*error`, when the directory cannot be read. Reading an unchanged
  /// directory again keeps its names without naming them anew (they would come out the same).
  bool Load(int dir_fd, int* error);

  /// The entry a path component names: the one with that DOS name (the component is
  /// upper-cased), else the one whose host name is exactly the component in UTF-8. The
  /// pair is (DOS name, entry); null when there is none.
  const std::pair<const std::string, NamedEntry>* Find(const std::string& component) const;

  /// The DOS name of a host name, or null when the directory has no such entry.
  const std::string* DosNameOf(const std::string& host) const;

  /// Records a new entry and gives its DOS name: its plain name when valid and free, else
  /// the first free alias. An entry already known keeps its name.
  std::string Add(const std::string& host, EntryKind kind);

  /// Forgets an entry by host name.
  void Remove(const std::string& host);

  /// Every entry by DOS name.
  const std::unordered_map<std::string, NamedEntry>& entries() const { return by_dos_; }

 private:
  /// The DOS name and kind of an entry; none when there is no such entry.
  using EntryState = std::optional<std::pair<std::string, EntryKind>>;
  EntryState StateOf(const std::string& host) const;
  /// Notes what `host` was before its first change since the directory was named.
  void Touch(const std::string& host);
  /// True when every change since the directory was named has been undone.
  bool Unchanged() const;

  std::unordered_map<std::string, NamedEntry> by_dos_;
  std::unordered_map<std::string, std::string> dos_of_host_;
  bool named_ = false;
  std::vector<NamedEntry> listing_;  ///< as the host listed it when it was named
  std::unordered_map<std::string, EntryState> touched_;  ///< host -> state when named
};

#endif  // QUILLDEX_PLATFORM_HOST_DIRECTORY_H_
