/*
 * Keeps the names of a directory's entries in a text file per directory, all in one folder, each
 * file named after the directory's device and inode. Write formats the entries, ends the text with
 * their count and a hash, and puts the file in place by renaming a finished work file. Read loads
 * such a file whole and accepts it only when hash, count and each line check out; otherwise it
 * returns false with nothing filled in. Reading works as soon as the folder exists, while writing
 * needs StartWriting first, which makes the folder and clears leftover work files.
 */
#include "platform/name_store.h"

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

#include "platform/host_directory.h"

namespace {

constexpr std::string_view kFirstLine = "QUILLDEX NAMES 1\n";
constexpr std::string_view kLastWord = "END ";
/// What a store file may take at most: some 40 bytes an entry for millions of entries.
constexpr int64_t kMostBytes = int64_t{1} << 31;

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) {
    // Without the cast a signed char would sign-extend bytes above 127 and change the upper bits
    // of the hash.
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// A blank separates the fields and an LF ends a line, so neither may stand raw in a host name; the
// backslash starts an escape. Bytes from 128 up pass through, so UTF-8 names stay readable.
bool Escaped(uint8_t c) { return c < 33 || c == 127 || c == '\\'; }

void AppendHex(uint64_t value, std::string* out) {
  char digits[17];
  const int n = snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(value));
  out->append(digits, static_cast<size_t>(n));
}

/// Reads a hexadecimal number of 1 to 16 digits that fills `text`.
bool ParseHex(std::string_view text, uint64_t* value) {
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

// The dash is no hex digit, so two different pairs never share a name: device 2051 and inode 255
// give "803-ff".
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
  // From ".803-1a2b3c.4711.9.new" this leaves "803-1a2b3c.4711.9"; the process number 4711 stands
  // between its last two dots.
  const std::string_view inner(name + 1, size - 5);
  const size_t last = inner.rfind('.');
  if (last == std::string_view::npos || last == 0) return 0;
  const size_t before = inner.rfind('.', last - 1);
  if (before == std::string_view::npos) return 0;
  const std::string_view digits = inner.substr(before + 1, last - before - 1);
  if (digits.empty() || digits.size() > 10) return 0;
  int64_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

// The names must come in strictly ascending byte order of `host`, with no empty host, or
// ParseStoredNames refuses the result. A directory "a b" with inode 255, stamp 16 and no DOS name
// becomes "D ff 10 = a\x20b".
std::string FormatStoredNames(const std::vector<StoredName>& names) {
  std::string out(kFirstLine);
  out.reserve(out.size() + names.size() * 40 + 64);
  for (const StoredName& name : names) {
    out += name.directory ? "D " : "F ";
    AppendHex(name.inode, &out);
    out += ' ';
    // A negative stamp is written as its two's complement, -1 as sixteen f's, and the parser's
    // cast turns it back.
    AppendHex(static_cast<uint64_t>(name.stamp), &out);
    out += ' ';
    if (name.dos.empty()) out += '=';
    else out += name.dos;
    out += ' ';
    for (char c : name.host) {
      const uint8_t u = static_cast<uint8_t>(c);
      if (Escaped(u)) {
        char escape[5];
        snprintf(escape, sizeof escape, "\\x%02x", u);
        out += escape;
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  const uint64_t hash = Fnv1a(out);
  out += kLastWord;
  out += std::to_string(names.size());
  out += ' ';
  AppendHex(hash, &out);
  out += '\n';
  return out;
}

bool ParseStoredNames(StoredDirectory* out) {
  out->names.clear();
  std::string& bytes = out->bytes;
  const auto damaged = [&] {
    out->names.clear();
    return false;
  };
  if (bytes.compare(0, kFirstLine.size(), kFirstLine) != 0 || bytes.empty() ||
      bytes.back() != '\n') {
    return damaged();
  }
  // The last line: the count and the hash of all before it.
  const size_t last = bytes.rfind('\n', bytes.size() - 2);
  // With no entries the last line follows the first one directly, so last + 1 may equal the first
  // line's size but not be less.
  if (last == std::string::npos || last + 1 < kFirstLine.size()) return damaged();
  const std::string_view end_line(bytes.data() + last + 1, bytes.size() - last - 2);
  if (end_line.substr(0, kLastWord.size()) != kLastWord) return damaged();
  const std::string_view counts = end_line.substr(kLastWord.size());
  const size_t blank = counts.find(' ');
  // At most 19 digits are let through, so the count cannot overflow 64 bits.
  if (blank == std::string_view::npos || blank == 0 || blank > 19) return damaged();
  uint64_t count = 0;
  for (char c : counts.substr(0, blank)) {
    if (c < '0' || c > '9') return damaged();
    count = count * 10 + static_cast<uint64_t>(c - '0');
  }
  uint64_t hash = 0;
  if (!ParseHex(counts.substr(blank + 1), &hash) ||
      hash != Fnv1a(std::string_view(bytes.data(), last + 1))) {
    return damaged();
  }
  // The shortest entry line, such as "F 1 0 = a" with its LF, takes 10 bytes. A count beyond that
  // is refused before it can reserve memory.
  if (count > (last + 1) / 10) return damaged();
  out->names.reserve(static_cast<size_t>(count));

  // The entry lines, each host name unescaped where it stands (it only gets shorter).
  size_t at = kFirstLine.size();
  while (at < last + 1) {
    const size_t line_end = bytes.find('\n', at);
    const std::string_view line(bytes.data() + at, line_end - at);
    if (line.size() < 9 || (line[0] != 'F' && line[0] != 'D') || line[1] != ' ') {
      return damaged();
    }
    StoredName name;
    name.directory = line[0] == 'D';
    const size_t inode_end = line.find(' ', 2);
    if (inode_end == std::string_view::npos || !ParseHex(line.substr(2, inode_end - 2), &name.inode)) {
      return damaged();
    }
    const size_t stamp_end = line.find(' ', inode_end + 1);
    uint64_t stamp = 0;
    if (stamp_end == std::string_view::npos ||
        !ParseHex(line.substr(inode_end + 1, stamp_end - inode_end - 1), &stamp)) {
      return damaged();
    }
    name.stamp = static_cast<int64_t>(stamp);
    const size_t dos_end = line.find(' ', stamp_end + 1);
    // The distance includes one blank, so a DOS name has 1 to 12 characters, enough for 8, a dot
    // and 3.
    if (dos_end == std::string_view::npos || dos_end == stamp_end + 1 || dos_end - stamp_end > 13) {
      return damaged();
    }
    const std::string_view dos = line.substr(stamp_end + 1, dos_end - stamp_end - 1);
    if (dos != "=") name.dos = dos;
    // The write position never passes the read position, as an escape's four bytes become one.
    // This changes `bytes`, so the hash has to be checked before.
    char* const host = bytes.data() + at + dos_end + 1;
    size_t size = 0;
    for (size_t k = dos_end + 1; k < line.size(); ++k) {
      uint8_t c = static_cast<uint8_t>(line[k]);
      if (c == '\\') {
        uint64_t value = 0;
        if (k + 3 >= line.size() || line[k + 1] != 'x' ||
            !ParseHex(line.substr(k + 2, 2), &value)) {
          return damaged();
        }
        c = static_cast<uint8_t>(value);
        k += 3;
      } else if (Escaped(c)) {
        return damaged();
      }
      host[size++] = static_cast<char>(c);
    }
    if (size == 0) return damaged();
    name.host = std::string_view(host, size);
    // Strict order also rules out the same host name twice.
    if (!out->names.empty() && !(out->names.back().host < name.host)) return damaged();
    out->names.push_back(name);
    at = line_end + 1;
  }
  if (out->names.size() != count) return damaged();
  return true;
}

NameStore::NameStore(std::string path, bool writable)
    : path_(std::move(path)), may_write_(writable) {
  fd_.store(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// True does not promise that writing is on: a store opened as not writable returns true here and
// its Write still fails.
bool NameStore::StartWriting(int* error) {
  if (!may_write_) return true;
  if (writable()) return true;
  int fd = fd_.load();
  if (fd < 0) {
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
        // Signal 0 only asks whether the process exists. ESRCH alone counts as gone, since EPERM
        // means a live process of another user, whose work file may still be in use.
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) stale.emplace_back(name);
        return true;
      },
      &list_error);
  // Removal waits until the listing is done, so the folder does not change while it is read.
  // Errors in either step do not keep writing from starting.
  for (const std::string& name : stale) unlinkat(fd, name.c_str(), 0);
  // Set last, after fd_ is stored, so that a thread that sees the flag through an acquire load
  // also sees the open folder.
  writing_.store(true, std::memory_order_release);
  return true;
}

NameStore::~NameStore() {
  if (fd_.load() >= 0) close(fd_.load());
}


bool NameStore::Read(uint64_t device, uint64_t inode, StoredDirectory* out) const {
  out->bytes.clear();
  out->names.clear();
  const std::string name = FileName(device, inode);
  const int dir = fd_.load();
  if (dir < 0) return false;
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a FIFO,
  // which the S_ISREG check then turns away.
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMostBytes) {
    close(fd);
    return false;
  }
  out->bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out->bytes.size()) {
    const ssize_t n = read(fd, out->bytes.data() + got, out->bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out->bytes.resize(got);
  if (ParseStoredNames(out)) return true;
  out->bytes.clear();
  return false;
}

bool NameStore::Write(uint64_t device, uint64_t inode, const std::vector<StoredName>& names) const {
  if (!writable()) return false;
  const int dir = fd_.load();
  const std::string name = FileName(device, inode);
  const std::string work = WorkName(name);
  const int fd = openat(dir, work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, FormatStoredNames(names));
  // The close comes first so that it happens in every case, and its error counts as a failed
  // write. Only a complete work file is renamed, which replaces the old file in one step: readers
  // find the old text or the new one, and after a failure the old one stays.
  if (close(fd) != 0 || !written || renameat(dir, work.c_str(), dir, name.c_str()) != 0) {
    unlinkat(dir, work.c_str(), 0);
    return false;
  }
  return true;
}

void NameStore::Forget(uint64_t device, uint64_t inode) const {
  if (writable()) unlinkat(fd_.load(), FileName(device, inode).c_str(), 0);
}
