#include "register/description_lists.h"

#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

#include "disk/disk_interface.h"
#include "dos/cp437.h"
#include "dos/dos_names.h"
#include "dos/text_encoding.h"
#include "process/worker_pool.h"
#include "register/entry_collection.h"
#include "register/register_format.h"

namespace {

/// Raw bytes held of a description: room for its longest CP437 form from 4-byte sequences.
constexpr size_t kHeldBytes = 4 * kDescriptionMaxLength + 8;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

/// A name a list may describe: a file of its own directory, not a path.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || c == '\\' || c == '\0'; });
}

/// What follows the name: its blanks skipped, the description up to `limit`.
std::string_view SkipBlanks(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  return text.substr(at);
}

/// The next blank-separated word of `text`.
std::string_view FirstWord(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  return text.substr(0, end);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// A size between name and description: digits, perhaps with separators, or a count in
/// brackets ("[0]").
bool IsSizeWord(std::string_view word) {
  if (word.size() >= 3 && word.front() == '[' && word.back() == ']') {
    word = word.substr(1, word.size() - 2);
  }
  if (word.empty() || !IsDigit(word.front())) return false;
  bool digits = false;
  for (char c : word) {
    if (IsDigit(c)) {
      digits = true;
    } else if (c != ',' && c != '.' && c != 'K' && c != 'k') {
      return false;
    }
  }
  return digits;
}

/// A date between name and description: three groups of digits joined by "-", "/" or ".".
bool IsDateWord(std::string_view word) {
  int groups = 0;
  size_t at = 0;
  while (at < word.size()) {
    size_t digits = 0;
    while (at < word.size() && IsDigit(word[at])) ++at, ++digits;
    if (digits == 0 || digits > 4) return false;
    ++groups;
    if (at == word.size()) break;
    if (word[at] != '-' && word[at] != '/' && word[at] != '.') return false;
    ++at;
    if (at == word.size()) return false;
  }
  return groups == 3;
}

/// A first byte that may begin a name in FILES.BBS: anything else begins a comment.
bool MayBeginName(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (c >= 0x80) return c < 0xB0 || c > 0xDF;  // box and block characters are decoration
  return std::string_view("_!$%&'(){}~@^`\"").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

/// The name at the line's start: in double quotes when it holds blanks. Sets `rest` to what
/// follows it; false when a quote is not closed.
bool TakeName(std::string_view line, std::string_view* name, std::string_view* rest) {
  if (!line.empty() && line.front() == '"') {
    const size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return false;
    *name = line.substr(1, close - 1);
    *rest = line.substr(close + 1);
    return true;
  }
  *name = FirstWord(line);
  *rest = line.substr(name->size());
  return true;
}

/// The first line of a description: `0x04` ends it (a program's own data follows), and so
/// does the text "\n" in a DESCRIPT.ION.
std::string_view FirstLineOf(std::string_view text, bool escaped_breaks) {
  text = text.substr(0, text.find('\x04'));
  if (escaped_breaks) text = text.substr(0, text.find("\\n"));
  return text;
}

std::string_view HeldPart(std::string_view description) {
  return description.substr(0, kHeldBytes);
}

/// The line without its line end.
std::string_view WithoutLineEnd(const std::string& raw) {
  std::string_view line(raw);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

bool ListKindOfName(std::string_view name, ListKind* kind) {
  if (SameIgnoringCase(name, "FILES.BBS")) {
    *kind = ListKind::kFilesBbs;
    return true;
  }
  if (!name.empty() && name.front() == '.') name.remove_prefix(1);
  if (SameIgnoringCase(name, "DESCRIPT.ION")) {
    *kind = ListKind::kDescriptIon;
    return true;
  }
  return false;
}

namespace {

// A line's name and description as parts of the line itself.
bool FilesBbsLineParts(std::string_view line, std::string_view* name,
                       std::string_view* description) {
  if (line.empty() || !MayBeginName(static_cast<unsigned char>(line.front()))) return false;
  std::string_view rest;
  if (!TakeName(line, name, &rest) || !IsPlainName(*name)) return false;
  if (!rest.empty() && !IsBlank(rest.front())) return false;
  rest = SkipBlanks(rest);
  // A size and a date may stand before the description, in either order.
  for (int field = 0; field < 2; ++field) {
    const std::string_view word = FirstWord(rest);
    if (word.size() == rest.size()) break;  // the last word is the description
    if (!IsSizeWord(word) && !IsDateWord(word)) break;
    rest = SkipBlanks(rest.substr(word.size()));
  }
  *description = HeldPart(FirstLineOf(rest, false));
  return true;
}

bool DescriptIonLineParts(std::string_view line, std::string_view* name,
                          std::string_view* description) {
  if (line.empty() || IsBlank(line.front())) return false;
  std::string_view rest;
  if (!TakeName(line, name, &rest) || !IsPlainName(*name)) return false;
  if (rest.empty() || !IsBlank(rest.front())) return false;
  *description = HeldPart(FirstLineOf(SkipBlanks(rest), true));
  return true;
}

}  // namespace

bool ParseFilesBbsLine(std::string_view line, std::string* name, std::string* description) {
  std::string_view name_part, description_part;
  if (!FilesBbsLineParts(line, &name_part, &description_part)) return false;
  name->assign(name_part);
  description->assign(description_part);
  return true;
}

bool ParseDescriptIonLine(std::string_view line, std::string* name, std::string* description) {
  std::string_view name_part, description_part;
  if (!DescriptIonLineParts(line, &name_part, &description_part)) return false;
  name->assign(name_part);
  description->assign(description_part);
  return true;
}

std::string ListKey(std::string_view name) { return DosUpCaseText(std::string(name)); }

namespace {

/// Where a spelling of a list stands among those of its kind: the one the run writes, the
/// other plain ones, the hidden ones.
int RankOf(std::string_view host, ListKind kind) {
  if (host == (kind == ListKind::kFilesBbs ? "FILES.BBS" : "DESCRIPT.ION")) return 0;
  return host.front() == '.' ? 2 : 1;
}

bool IsBlankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsBlank);
}

}  // namespace

size_t DirectoryLists::TakeFrom(DiskInterface& disk, const std::string& directory,
                                std::vector<DirectoryEntry>* entries, bool all_host_names) {
  lists_.clear();
  read_[0] = read_[1] = nullptr;
  files_[0].reset();
  files_[1].reset();
  host_names_ = EntryHostNames();
  // One listing gives every spelling, hidden ones too (a search for files lists none of
  // those), and the host names the files want.
  std::vector<std::string> maybe_directories;
  disk.VisitHostNames(directory, [&](std::string_view dos, std::string_view host,
                                     bool may_be_directory) {
    ListKind kind;
    if (ListKindOfName(host, &kind)) {
      lists_.push_back({std::string(dos), std::string(host), kind, RankOf(host, kind)});
      if (may_be_directory) maybe_directories.emplace_back(dos);
    } else if (all_host_names || dos.find('~') != std::string_view::npos) {
      host_names_.Add(dos, host);
    }
  });
  host_names_.Seal();
  // A directory that takes such a name is no list (a link or anything else there is
  // replaced by the run's list, never read).
  for (const std::string& dos : maybe_directories) {
    const int attributes = disk.GetAttributes(directory + "\\" + dos);
    if (attributes >= 0 && (attributes & kAttrDirectory) == 0) continue;
    std::erase_if(lists_, [&](const List& list) { return list.dos_name == dos; });
  }
  std::sort(lists_.begin(), lists_.end(), [](const List& a, const List& b) {
    return std::tie(a.kind, a.rank, a.host_name) < std::tie(b.kind, b.rank, b.host_name);
  });
  if (lists_.empty()) return 0;
  const auto is_list = [&](const DirectoryEntry& entry) {
    const std::string_view name = entry.name.view();
    return std::any_of(lists_.begin(), lists_.end(),
                       [&](const List& list) { return list.dos_name == name; });
  };
  const auto kept = std::remove_if(entries->begin(), entries->end(), is_list);
  const size_t taken = static_cast<size_t>(entries->end() - kept);
  entries->erase(kept, entries->end());
  return taken;
}

WantedNames::WantedNames(std::vector<std::string> keys) : keys_(std::move(keys)) {
  if (!std::is_sorted(keys_.begin(), keys_.end())) std::sort(keys_.begin(), keys_.end());
}

bool WantedNames::Has(const std::string& key, size_t* cursor) const {
  const size_t n = keys_.size();
  size_t at = std::min(*cursor, n);
  // A list mostly names its files in name order (the run's own lists do): the place after
  // the last look-up is tried before a search.
  if (!((at == 0 || keys_[at - 1] < key) && (at == n || !(keys_[at] < key)))) {
    at = static_cast<size_t>(std::lower_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
  }
  const bool found = at < n && keys_[at] == key;
  *cursor = found ? at + 1 : at;
  return found;
}

namespace {

/// What one list says of the wanted names, as its bytes hold it (see ReadList).
struct ListReading {
  std::unordered_map<std::string, std::string> found;
  bool utf8 = false;  // the list is UTF-8
};

/// Reads a list through, keeping the first description line of every wanted name. Touches
/// nothing but `file` and `reading`, so that two lists are read at once.
void ReadList(InputFile& file, bool bbs, const WantedNames& wanted, ListReading* reading) {
  bool valid = true, multi_byte = false, bom = false, first = true;
  std::string raw, key;
  std::string_view name, description;
  size_t cursor = 0;
  while (file.ReadLineHead(&raw)) {
    std::string_view line = WithoutLineEnd(raw);
    if (first && line.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
      bom = true;
      line.remove_prefix(kUtf8Bom.size());
    }
    first = false;
    const bool non_ascii = HoldsNonAscii(line);
    if (!bom && valid && non_ascii) {
      valid = IsValidUtf8Prefix(line);
      multi_byte = true;
    }
    const bool parsed = bbs ? FilesBbsLineParts(line, &name, &description)
                            : DescriptIonLineParts(line, &name, &description);
    // A line without a description gives none (the run's own lists hold many).
    if (!parsed || IsBlankText(description)) continue;
    // By its name as written, or (a UTF-8 host name) as the DOS name it gives; a name in
    // ASCII gives no other DOS name than its key.
    key.assign(name);
    for (char& c : key) c = static_cast<char>(DosUpCase(static_cast<uint8_t>(c)));  // ListKey
    if (!wanted.Has(key, &cursor)) {
      if (!non_ascii) continue;
      key = PlainDosName(std::string(name));
      if (key.empty() || !wanted.Has(key, &cursor)) continue;
    }
    reading->found.emplace(key, std::string(description));
  }
  reading->utf8 = bom || (valid && multi_byte);
}

}  // namespace

void DirectoryLists::Read(DiskInterface& disk, const std::string& directory,
                          const WantedNames& wanted, WorkerPool* workers,
                          std::vector<std::string>* untrusted) {
  // The list of each kind: the first spelling that opens and is trusted.
  std::unique_ptr<InputFile>* files = files_;
  for (const List& list : lists_) {
    const int kind = list.kind == ListKind::kFilesBbs ? 0 : 1;
    if (read_[kind] != nullptr) continue;  // one list of a kind, never two merged
    const std::string path = directory + "\\" + list.dos_name;
    int result = kIoOk;
    std::unique_ptr<InputFile> file = disk.OpenRead(path, &result);
    if (!file) continue;
    if (!disk.OwnedByRunOrDirectoryOwner(*file, directory)) {
      untrusted->push_back(path);
      continue;
    }
    read_[kind] = &list;
    files[kind] = std::move(file);
  }
  // Both read at once, each on a thread of its own; converted here, as iconv is no
  // thread's to share.
  ListReading readings[2];
  ForEachPiece(workers, 2, 1, [&](size_t begin, size_t end) {
    for (size_t kind = begin; kind < end; ++kind) {
      if (files[kind]) ReadList(*files[kind], kind == 0, wanted, &readings[kind]);
    }
  });
  for (int kind = 0; kind < 2; ++kind) {
    auto& into = kind == 0 ? files_bbs_ : descript_ion_;
    for (auto& [key, text] : readings[kind].found) {
      into.emplace(key, readings[kind].utf8 ? Utf8TextToCp437(text) : std::move(text));
    }
  }
}

std::string DirectoryLists::TargetOf(DiskInterface& disk, const std::string& directory,
                                     ListKind kind, const char* fallback,
                                     std::unique_ptr<InputFile>* file, bool* trusted) {
  const int index = kind == ListKind::kFilesBbs ? 0 : 1;
  const auto open = [&](const std::string& name) {
    int result = kIoOk;
    return disk.OpenRead(directory + "\\" + name, &result);
  };
  *trusted = false;
  file->reset();
  if (read_[index] != nullptr) {
    *trusted = true;
    *file = files_[index] ? std::move(files_[index]) : open(read_[index]->dos_name);
    return read_[index]->dos_name;
  }
  const List* first = nullptr;
  for (const List& list : lists_) {
    if (list.kind != kind) continue;
    if (first == nullptr) first = &list;
    *file = open(list.dos_name);
    if (*file && disk.OwnedByRunOrDirectoryOwner(**file, directory)) {
      *trusted = true;
      return list.dos_name;
    }
  }
  if (first == nullptr) return std::string(fallback);
  *file = open(first->dos_name);
  return first->dos_name;
}

bool DirectoryLists::Find(const std::string& dos_name, const std::string& host_name,
                          std::string* description, DescriptionSource* source) const {
  const std::string keys[] = {ListKey(dos_name), host_name.empty() ? "" : ListKey(host_name)};
  for (const auto* map : {&files_bbs_, &descript_ion_}) {
    for (const std::string& key : keys) {
      if (key.empty()) continue;
      auto match = map->find(key);
      if (match == map->end()) continue;
      *description = match->second;
      *source = map == &files_bbs_ ? DescriptionSource::kFilesBbs
                                   : DescriptionSource::kDescriptIon;
      return true;
    }
  }
  return false;
}

void ListBytes::Start(std::unique_ptr<InputFile> old) {
  old_ = std::move(old);
  comparing_ = old_ != nullptr;
  if (!comparing_) return;
  // Read from its start, and back to it later, through the same open file: only a file
  // that can go back is compared.
  char mark[3];
  const size_t got = old_->Seek(0, SEEK_SET) == 0 ? old_->ReadBytes(mark, sizeof mark) : 0;
  old_bom_ = got == kUtf8Bom.size() && std::string_view(mark, got) == kUtf8Bom;
  if (old_->Seek(old_bom_ ? 3 : 0, SEEK_SET) < 0) {
    old_.reset();
    comparing_ = false;
    old_bom_ = false;
  }
}

void ListBytes::Append(std::string_view bytes) {
  if (comparing_) {
    buffer_.resize(bytes.size());
    const size_t got = old_->ReadBytes(buffer_.data(), bytes.size());
    if (got == bytes.size() && std::memcmp(buffer_.data(), bytes.data(), got) == 0) {
      equal_ += got;
      return;
    }
    Differs();
  }
  held_.append(bytes);
}

void ListBytes::Differs() {
  comparing_ = false;
  if (equal_ == 0) return;
  held_.resize(static_cast<size_t>(equal_));
  if (old_->Seek(old_bom_ ? 3 : 0, SEEK_SET) < 0 ||
      old_->ReadBytes(held_.data(), held_.size()) != held_.size() || old_->Error() != 0) {
    lost_ = true;
  }
}

bool ListBytes::Unchanged(bool bom) {
  if (!comparing_) return false;
  char probe;
  const bool at_end = old_->ReadBytes(&probe, 1) == 0 && old_->Error() == 0;
  if (at_end && bom == old_bom_) return true;
  Differs();
  return false;
}

bool ListBytes::Take(std::string* bytes) {
  if (comparing_) Differs();
  old_.reset();
  if (lost_) return false;
  *bytes = std::move(held_);
  return true;
}

void ListWriter::Add(std::string_view dos_name, std::string_view host_name,
                     const std::string& description) {
  const bool non_ascii = HoldsNonAscii(description);
  if (bbs_) {
    // The name padded to 12, a blank, the description, CR LF.
    const size_t name_width = std::max<size_t>(dos_name.size(), 12);
    line_.assign(name_width + 1 + description.size() + 2, ' ');
    std::memcpy(line_.data(), dos_name.data(), dos_name.size());
    std::memcpy(line_.data() + name_width + 1, description.data(), description.size());
    std::memcpy(line_.data() + name_width + 1 + description.size(), "\r\n", 2);
    bbs_bytes_.Append(line_);
  }
  if (ion_) {
    const std::string_view name = host_name.empty() ? dos_name : host_name;
    const bool quoted = std::any_of(name.begin(), name.end(), IsBlank);
    line_.clear();
    if (quoted) line_ += '"';
    line_ += name;
    if (quoted) line_ += '"';
    line_ += ' ';
    if (non_ascii) {
      line_ += Cp437ToUtf8(description, false);
    } else {
      line_ += description;  // ASCII is UTF-8 as it stands
    }
    line_ += '\n';
    ion_bytes_.Append(line_);
    ion_non_ascii_ = ion_non_ascii_ || non_ascii || HoldsNonAscii(name);
  }
}

namespace {

/// The comment lines at the head of a FILES.BBS (a board's header), with their line ends;
/// at most 200 lines.
std::string HeaderOf(InputFile* file) {
  if (file == nullptr || file->Seek(0, SEEK_SET) != 0) return std::string();
  std::string header, raw, name, description;
  for (int lines = 0; lines < 200 && file->ReadLineHead(&raw); ++lines) {
    const std::string_view line = WithoutLineEnd(raw);
    if (line.empty() || ParseFilesBbsLine(line, &name, &description)) break;
    if (IsBlank(line.front()) || line.front() == '|' || line.front() == '+') break;
    header.append(line);
    header += "\r\n";
  }
  return header;
}

}  // namespace

void ListWriter::Start(DiskInterface& disk, const std::string& directory,
                       DirectoryLists& found) {
  std::unique_ptr<InputFile> file;
  bool trusted = false;
  if (bbs_) {
    bbs_name_ = found.TargetOf(disk, directory, ListKind::kFilesBbs, "FILES.BBS", &file, &trusted);
    const std::string header = trusted ? HeaderOf(file.get()) : std::string();
    bbs_bytes_.Start(std::move(file));
    bbs_bytes_.Append(header);
  }
  if (ion_) {
    ion_name_ =
        found.TargetOf(disk, directory, ListKind::kDescriptIon, "DESCRIPT.ION", &file, &trusted);
    ion_bytes_.Start(std::move(file));
  }
}

std::vector<std::string> ListWriter::Commit(DiskInterface& disk, const std::string& directory) {
  std::vector<std::string> failed;
  const auto put = [&](ListBytes& bytes, const std::string& name, const char* aside,
                       bool bom) {
    if (bytes.Unchanged(bom)) return;
    std::string all;
    if (bom) all = kUtf8Bom;
    std::string made;
    if (!bytes.Take(&made) ||
        WriteListFile(disk, directory, name, aside, all.empty() ? made : all + made) != kIoOk) {
      failed.push_back(directory + "\\" + name);
    }
  };
  if (bbs_) put(bbs_bytes_, bbs_name_, ".FILES.NEW", false);
  if (ion_) put(ion_bytes_, ion_name_, ".DESCRIPT.NEW", ion_non_ascii_);
  return failed;
}

int WriteListFile(DiskInterface& disk, const std::string& directory, const std::string& target,
                  const std::string& aside, const std::string& bytes) {
  const std::string target_path = directory + "\\" + target;
  const std::string aside_path = directory + "\\" + aside;
  {
    int result = kIoOk;
    std::unique_ptr<InputFile> old = disk.OpenRead(target_path, &result);
    if (old) {
      // Compared piece by piece: left alone when it holds the bytes already.
      char buffer[16 * 1024];
      size_t at = 0;
      bool same = true;
      for (;;) {
        const size_t got = old->ReadBytes(buffer, sizeof buffer);
        if (got == 0) break;
        if (at + got > bytes.size() || std::memcmp(buffer, bytes.data() + at, got) != 0) {
          same = false;
          break;
        }
        at += got;
      }
      if (same && at == bytes.size() && old->Error() == 0) return kIoOk;
    }
  }
  int result = kIoOk;
  std::unique_ptr<OutputFile> out = disk.Create(aside_path, &result);
  if (!out) return result;
  out->Write(bytes);
  result = out->Close();
  out.reset();
  if (result == kIoOk) result = disk.Replace(aside_path, target_path);
  if (result != kIoOk) disk.Erase(aside_path);
  return result;
}
