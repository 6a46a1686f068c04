/*
 * Keeps one text file of names for each directory, closed by a count and a hash so that a partial
 * or altered file is recognised. Write sends entries through StoredNamesWriter, which gathers them
 * into pieces for a work file that is then renamed into place. Read streams pieces through
 * StoredNamesReader, which hands entries on as they come and can judge the whole only at the last
 * line. Write and Forget do nothing until StartWriting has made the store writable; Read needs
 * only an open store directory.
 */
#include "disk/name_store.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

#include "disk/host_directory.h"
#include "dos/fnv_hash.h"

namespace {

constexpr std::string_view kFirstLine = "QUILLDEX NAMES 1\n";
constexpr std::string_view kLastWord = "END ";
// Blanks and line ends separate fields and lines, and the backslash starts an escape, so none may
// stand raw in a host name. Bytes from 128 up pass unchanged.
bool Escaped(uint8_t c) { return c < 33 || c == 127 || c == '\\'; }

void AppendHex(uint64_t value, std::string* out) {
  // Three numbers a line of every entry: spelled here, not through a format.
  char digits[16];
  // Filled from the end backwards, lowest digit first; testing after the step makes zero come out
  // as "0".
  size_t at = sizeof digits;
  do {
    digits[--at] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  out->append(digits + at, sizeof digits - at);
}

/// Reads a hexadecimal number of 1 to 16 digits that fills `text`.
bool ParseHex(std::string_view text, uint64_t* value) {
  // Sixteen digits fill 64 bits exactly, so the shifts below lose nothing.
  if (text.empty() || text.size() > 16) return false;
  uint64_t v = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return false;
    v = (v << 4) | static_cast<uint64_t>(digit);
  }
  *value = v;
  return true;
}

// Never begins with a dot, so WorkFileOwner cannot take a finished file for a work file.
std::string FileName(uint64_t device, uint64_t inode) {
  std::string name;
  AppendHex(device, &name);
  name += '-';
  AppendHex(inode, &name);
  return name;
}

/// A work file's name: hidden, and the process's and a counter's, so that no two writers
/// ever share one: ".803-1a2b3c.4711.9.new".
std::string WorkName(const std::string& file) {
  static std::atomic<uint64_t> counter{0};
  return "." + file + "." + std::to_string(getpid()) + "." +
         std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".new";
}

/// The process that made a work file, from its name; 0 when it is no work file's name.
pid_t WorkFileOwner(const char* name) {
  const size_t size = std::strlen(name);
  if (name[0] != '.' || size < 5 || std::strcmp(name + size - 4, ".new") != 0) return 0;
  // For ".803-1a2b3c.4711.9.new" this leaves "803-1a2b3c.4711.9"; the process id is what lies
  // between its last two dots, 4711.
  const std::string_view inner(name + 1, size - 5);
  const size_t last = inner.rfind('.');
  if (last == std::string_view::npos || last == 0) return 0;
  const size_t before = inner.rfind('.', last - 1);
  if (before == std::string_view::npos) return 0;
  const std::string_view digits = inner.substr(before + 1, last - before - 1);
  // Ten digits cannot overflow the 64-bit sum; the range check at the end then refuses what
  // exceeds 32 bits.
  if (digits.empty() || digits.size() > 10) return 0;
  int64_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

bool WriteAll(int fd, std::string_view bytes) {
  // A write may take only part of the bytes, so the loop goes on with the rest. A result of 0
  // counts as failure, else it could spin forever.
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

namespace {

/// Writes a store file's text a line at a time: through `flush` whenever a piece is full.
class StoredNamesWriter {
 public:
  explicit StoredNamesWriter(std::function<bool(std::string_view)> flush)
      : flush_(std::move(flush)) {
    Put(kFirstLine);
  }

  void Add(const StoredName& name) {
    std::string& line = line_;
    line.assign(name.directory ? "D " : "F ");
    AppendHex(name.inode, &line);
    line += ' ';
    // A negative stamp travels as its unsigned bits: -1 is written as ffffffffffffffff, and the
    // reader casts it back.
    AppendHex(static_cast<uint64_t>(name.stamp), &line);
    line += ' ';
    if (name.dos.empty()) line += '=';
    else line += name.dos;
    line += ' ';
    for (char c : name.host) {
      const uint8_t u = static_cast<uint8_t>(c);
      if (Escaped(u)) {
        char escape[5];
        snprintf(escape, sizeof escape, "\\x%02x", u);
        line += escape;
      } else {
        line += c;
      }
    }
    line += '\n';
    Put(line);
    ++count_;
  }

  /// The last line, and what is left of the text; false when a piece could not be written.
  bool Finish() {
    // Bypasses Put, because the hash covers only what stands before this line. The count is
    // decimal, the hash hexadecimal.
    std::string end(kLastWord);
    end += std::to_string(count_);
    end += ' ';
    AppendHex(hash_, &end);
    end += '\n';
    piece_ += end;
    return Flush();
  }

 private:
  void Put(std::string_view bytes) {
    // Put ignores Flush's result: a failure stays in ok_ until Finish reports it.
    hash_ = Fnv1a(bytes, hash_);
    piece_ += bytes;
    if (piece_.size() >= kPiece) Flush();
  }
  bool Flush() {
    // After one failure nothing more is flushed, but the piece is still cleared so that it cannot
    // keep growing.
    if (!piece_.empty() && ok_) ok_ = flush_(piece_);
    piece_.clear();
    return ok_;
  }

  static constexpr size_t kPiece = 64 * 1024;
  std::function<bool(std::string_view)> flush_;
  std::string piece_, line_;
  uint64_t hash_ = kFnvOffsetBasis;
  uint64_t count_ = 0;
  bool ok_ = true;
};

/// Reads a store file's text as it comes, in pieces of any size, handing each entry on.
class StoredNamesReader {
 public:
  // Only a reference to the visitor is kept, so it must outlive the reader.
  explicit StoredNamesReader(const StoredNameVisitor& each) : each_(each) {}

  /// The next piece; false once the text shows it is damaged.
  bool Take(std::string_view piece) {
    while (ok_ && !piece.empty()) {
      const size_t end = piece.find('\n');
      if (end == std::string_view::npos) {
        // Bounds the memory that a text without line ends can take.
        if (partial_.size() + piece.size() > kLongestLine) return ok_ = false;
        partial_.append(piece);
        return true;
      }
      if (partial_.empty()) {
        // A line whole within the piece is parsed in place; only one split between pieces is
        // joined in partial_.
        Line(piece.substr(0, end));
      } else {
        if (partial_.size() + end > kLongestLine) return ok_ = false;
        partial_.append(piece.substr(0, end));
        Line(partial_);
        partial_.clear();
      }
      piece.remove_prefix(end + 1);
    }
    return ok_;
  }

  /// True when the text was whole and sound.
  bool Finish() const { return ok_ && ended_ && partial_.empty(); }

 private:
  // A host name of 255 bytes, each escaped, and the rest of the line.
  static constexpr size_t kLongestLine = 255 * 4 + 80;

  void Hash(std::string_view line) {
    // Take strips the line end, so it is hashed again here to match the bytes the writer hashed.
    hash_ = Fnv1a("\n", Fnv1a(line, hash_));
  }

  void Line(std::string_view line) {
    if (ended_) {
      ok_ = false;  // nothing may follow the last line
      return;
    }
    if (!started_) {
      started_ = true;
      ok_ = line == kFirstLine.substr(0, kFirstLine.size() - 1);
      Hash(line);
      return;
    }
    // Cannot be mistaken for an entry, which starts with "F " or "D ".
    if (line.substr(0, kLastWord.size()) == kLastWord) {
      ended_ = true;
      const std::string_view counts = line.substr(kLastWord.size());
      const size_t blank = counts.find(' ');
      uint64_t count = 0, hash = 0;
      // At most 19 decimal digits, which always fit in 64 bits.
      ok_ = blank != std::string_view::npos && blank > 0 && blank <= 19 &&
            ParseHex(counts.substr(blank + 1), &hash) && hash == hash_;
      for (char c : counts.substr(0, ok_ ? blank : 0)) {
        if (c < '0' || c > '9') ok_ = false;
        count = count * 10 + static_cast<uint64_t>(c - '0');
      }
      ok_ = ok_ && count == count_;
      return;
    }
    Hash(line);
    ok_ = Entry(line);
  }

  bool Entry(std::string_view line) {
    // The shortest entry, such as "F 1 0 = a", has 9 bytes.
    if (line.size() < 9 || (line[0] != 'F' && line[0] != 'D') || line[1] != ' ') return false;
    StoredName name;
    name.directory = line[0] == 'D';
    const size_t inode_end = line.find(' ', 2);
    if (inode_end == std::string_view::npos ||
        !ParseHex(line.substr(2, inode_end - 2), &name.inode)) {
      return false;
    }
    const size_t stamp_end = line.find(' ', inode_end + 1);
    uint64_t stamp = 0;
    if (stamp_end == std::string_view::npos ||
        !ParseHex(line.substr(inode_end + 1, stamp_end - inode_end - 1), &stamp)) {
      return false;
    }
    name.stamp = static_cast<int64_t>(stamp);
    // The DOS field must hold 1 to 12 bytes, the length of an 8.3 name with its dot. The distance
    // between the two blanks is one more than that, hence 13.
    const size_t dos_end = line.find(' ', stamp_end + 1);
    if (dos_end == std::string_view::npos || dos_end == stamp_end + 1 ||
        dos_end - stamp_end > 13) {
      return false;
    }
    const std::string_view dos = line.substr(stamp_end + 1, dos_end - stamp_end - 1);
    if (dos != "=") name.dos = dos;
    std::string& host = host_;
    host.clear();
    for (size_t k = dos_end + 1; k < line.size(); ++k) {
      uint8_t c = static_cast<uint8_t>(line[k]);
      if (c == '\\') {
        uint64_t value = 0;
        if (k + 3 >= line.size() || line[k + 1] != 'x' ||
            !ParseHex(line.substr(k + 2, 2), &value)) {
          return false;
        }
        c = static_cast<uint8_t>(value);
        // Skips the "x" and both digits; the loop's own step passes the backslash.
        k += 3;
      } else if (Escaped(c)) {
        // The writer would have escaped this byte, so the line is damaged.
        return false;
      }
      host.push_back(static_cast<char>(c));
    }
    // Strictly ascending order refuses a repeated name as well as a misplaced one.
    if (host.empty() || (count_ > 0 && !(previous_ < host))) return false;
    name.host = host;
    each_(name);
    // Swapped only after the visitor has run, since its view points into this buffer; both buffers
    // keep their room for the next line.
    previous_.swap(host);
    ++count_;
    return true;
  }

  const StoredNameVisitor& each_;
  std::string partial_, host_, previous_;
  uint64_t hash_ = kFnvOffsetBasis;
  uint64_t count_ = 0;
  bool started_ = false, ended_ = false, ok_ = true;
};

}  // namespace

std::string FormatStoredNames(const std::vector<StoredName>& names) {
  std::string out;
  StoredNamesWriter writer([&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  for (const StoredName& name : names) writer.Add(name);
  writer.Finish();
  return out;
}

bool ParseStoredNames(std::string_view text, const StoredNameVisitor& each) {
  StoredNamesReader reader(each);
  return reader.Take(text) && reader.Finish();
}

NameStore::NameStore(std::string path, bool writable)
    : path_(std::move(path)), may_write_(writable) {
  // May fail when the directory is missing: the descriptor is then negative and Read finds nothing
  // until StartWriting opens it.
  fd_.store(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool NameStore::StartWriting(int* error) {
  // A store that may not write reports success but stays unwritable.
  if (!may_write_) return true;
  if (writable()) return true;
  int fd = fd_.load();
  if (fd < 0) {
    // EEXIST is no error: the directory may have appeared since the constructor looked.
    if (mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = errno;
      return false;
    }
    fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      *error = errno;
      return false;
    }
    fd_.store(fd);
  }
  // Work files of runs that ended before they could put them in place.
  std::vector<std::string> stale;
  int list_error = 0;
  ListDirectory(
      fd,
      [&](const char* name, EntryKind) {
        const pid_t owner = WorkFileOwner(name);
        // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH means it is
        // gone; EPERM means it runs under another user, so its file stays.
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) stale.emplace_back(name);
        return true;
      },
      &list_error);
  for (const std::string& name : stale) unlinkat(fd, name.c_str(), 0);
  // Set last, with release order: a thread that sees writable() true also sees the open
  // descriptor.
  writing_.store(true, std::memory_order_release);
  return true;
}

bool NameStore::Is(uint64_t device, uint64_t inode) const {
  struct stat st;
  const int fd = fd_.load();
  return fd >= 0 && fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_dev) == device &&
         static_cast<uint64_t>(st.st_ino) == inode;
}

NameStore::~NameStore() {
  if (fd_.load() >= 0) close(fd_.load());
}


bool NameStore::Read(uint64_t device, uint64_t inode, const StoredNameVisitor& each) const {
  const int dir = fd_.load();
  if (dir < 0) return false;
  const std::string name = FileName(device, inode);
  // A link is refused, and a fifo cannot block the open; the fstat below then turns away whatever
  // is not a regular file.
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool sound = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  StoredNamesReader reader(each);
  char piece[64 * 1024];
  while (sound) {
    const ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) sound = false;
    if (n <= 0) break;
    sound = reader.Take(std::string_view(piece, static_cast<size_t>(n)));
  }
  close(fd);
  return sound && reader.Finish();
}

bool NameStore::Write(uint64_t device, uint64_t inode, size_t count,
                      const std::function<StoredName(size_t i)>& name_at) const {
  if (!writable()) return false;
  const int dir = fd_.load();
  const std::string name = FileName(device, inode);
  const std::string work = WorkName(name);
  const int fd = openat(dir, work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
  if (fd < 0) return false;
  StoredNamesWriter writer([fd](std::string_view piece) { return WriteAll(fd, piece); });
  // No check in the loop: the writer remembers a failure until Finish.
  for (size_t i = 0; i < count; ++i) writer.Add(name_at(i));
  const bool written = writer.Finish();
  // The close comes first, so it happens whatever the writer reported, and its own error counts
  // too. The rename is reached only when all the text was written; otherwise the work file goes
  // and the old file stays.
  if (close(fd) != 0 || !written || renameat(dir, work.c_str(), dir, name.c_str()) != 0) {
    unlinkat(dir, work.c_str(), 0);
    return false;
  }
  return true;
}

void NameStore::Forget(uint64_t device, uint64_t inode) const {
  if (writable()) unlinkat(fd_.load(), FileName(device, inode).c_str(), 0);
}
