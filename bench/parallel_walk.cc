// The floor of a walk: the least a program must do to know every entry of a tree, done on every
// processor. bench/run times the program's runs against it.
//
//   parallel_walk [-j THREADS] DIR...
//
// A shared queue of directories and THREADS threads (default: one per processor). A thread takes
// a directory, opens it, lists it with getdents64 (a 1 MiB buffer, the system call itself, no
// libc directory stream) and stats every entry through the directory's descriptor
// (fstatat(dirfd, name, AT_SYMLINK_NOFOLLOW)); the sub-directories it finds go to the queue. It
// ends when the queue is empty and every thread waits for work. It prints the entries met (".."
// and "." not counted), the directories listed and the sum of the sizes, so that no stat can be
// left out. A directory that cannot be opened or listed is counted and named on standard error;
// the exit status is then 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kListingBytes = 1 << 20;

/// The head of a record getdents64 fills (the kernel's struct linux_dirent64); the entry's name
/// follows d_type, ended by a NUL byte.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
};
constexpr size_t kNameOffset = offsetof(LinuxDirent64, d_type) + 1;

/// The directories still to list, and how many threads are listing one. The walk is over when
/// the queue is empty and no thread is busy: nothing can add to it any more.
class WorkQueue {
 public:
  explicit WorkQueue(std::vector<std::string> roots) : paths_(roots.begin(), roots.end()) {}

  /// The next directory, waiting while others may still find some; false when the walk is over.
  bool Take(std::string& path) {
    std::unique_lock lock(mutex_);
    while (paths_.empty()) {
      if (busy_ == 0) return false;
      ready_.wait(lock);
    }
    path = std::move(paths_.front());
    paths_.pop_front();
    ++busy_;
    return true;
  }

  /// A thread is done with its directory and hands over the sub-directories it found there.
  void Done(std::vector<std::string>& found) {
    std::lock_guard lock(mutex_);
    for (std::string& path : found) paths_.push_back(std::move(path));
    found.clear();
    --busy_;
    // Wake everyone at the end (all must see it); else one thread for each new directory.
    if (paths_.empty() && busy_ == 0) {
      ready_.notify_all();
    } else {
      for (size_t i = 0; i < paths_.size() && i < 64; ++i) ready_.notify_one();
    }
  }

  /// Found sub-directories handed over while the thread keeps listing (a big directory).
  void Add(std::vector<std::string>& found) {
    std::lock_guard lock(mutex_);
    for (std::string& path : found) paths_.push_back(std::move(path));
    for (size_t i = 0; i < found.size() && i < 64; ++i) ready_.notify_one();
    found.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> paths_;
  int busy_ = 0;
};

struct Totals {
  uint64_t entries = 0;
  uint64_t directories = 0;
  uint64_t bytes = 0;
  uint64_t failures = 0;
};

void Complain(const char* what, const std::string& path) {
  std::fprintf(stderr, "parallel_walk: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
}

/// Lists one directory: every entry stat'ed, its sub-directories added to found (and handed to
/// the queue a batch at a time, so that other threads start on them while a big one goes on).
void ListDirectory(const std::string& path, char* buffer, WorkQueue& queue,
                   std::vector<std::string>& found, Totals& totals) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    Complain("cannot open", path);
    ++totals.failures;
    return;
  }
  ++totals.directories;
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, kListingBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      Complain("cannot list", path);
      ++totals.failures;
      break;
    }
    if (got == 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
      const char* name = buffer + at + kNameOffset;
      at += entry->d_reclen;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      struct stat st;
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since the listing: nothing to count.
        if (errno != ENOENT) {
          Complain("cannot stat in", path);
          ++totals.failures;
        }
        continue;
      }
      ++totals.entries;
      totals.bytes += static_cast<uint64_t>(st.st_size);
      if (S_ISDIR(st.st_mode)) found.push_back(path + "/" + name);
    }
    if (found.size() >= 16) queue.Add(found);
  }
  close(fd);
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: parallel_walk [-j THREADS] DIR...\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "-j") == 0) {
    if (arg + 1 >= argc) Usage();
    char* end = nullptr;
    const long wanted = std::strtol(argv[arg + 1], &end, 10);
    if (*end != 0 || wanted < 1 || wanted > 1024) Usage();
    threads = static_cast<unsigned>(wanted);
    arg += 2;
  }
  if (arg >= argc) Usage();
  std::vector<std::string> roots(argv + arg, argv + argc);
  for (std::string& root : roots) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
  }

  WorkQueue queue(roots);
  std::vector<Totals> totals(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&queue, &totals, t] {
      std::unique_ptr<char[]> buffer(new char[kListingBytes]);
      std::vector<std::string> found;
      std::string path;
      while (queue.Take(path)) {
        ListDirectory(path, buffer.get(), queue, found, totals[t]);
        queue.Done(found);
      }
    });
  }
  Totals all;
  for (unsigned t = 0; t < threads; ++t) {
    pool[t].join();
    all.entries += totals[t].entries;
    all.directories += totals[t].directories;
    all.bytes += totals[t].bytes;
    all.failures += totals[t].failures;
  }
  std::printf("entries %llu directories %llu bytes %llu threads %u\n",
              static_cast<unsigned long long>(all.entries),
              static_cast<unsigned long long>(all.directories),
              static_cast<unsigned long long>(all.bytes), threads);
  return all.failures == 0 ? 0 : 1;
}
