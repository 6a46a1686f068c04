// The floor of a first run: the reads and writes a first run has to make on an area, with
// nothing else. bench/run times a first run of the program against it.
//
//   first_run_floor [-g NAME] AREA PATTERN...
//
// Walks AREA and every directory below it (one listing and one stat of every entry, through the
// directory's descriptor), reads every text file once on a pool of threads (one per processor),
// and, in name order on one thread, as the program's builder does: rewrites each text file that
// holds a line beginning with one of PATTERNs (compared in upper case) by writing the kept lines
// to a hidden work file in the same directory and renaming it over the file, and writes one
// register per directory the same way, a line of about 80 bytes per file. With -g it also writes
// every register joined into AREA/NAME. Text files are those whose extension is not one of the
// archive, program and picture kinds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kWorkName = ".floor-work.tmp";
constexpr const char* kRegisterName = "REGISTER.DIR";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "first_run_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsTextFile(const std::string& name) {
  static const char* const kBinary[] = {"ARJ", "COM", "EXE", "LZH", "PAK", "ZIP", "ARC",
                                        "SQZ", "GIF", "OBJ", "TPU", "RAR", "JPG", "MPG"};
  const size_t dot = name.rfind('.');
  const std::string kind = Upper(dot == std::string::npos ? name : name.substr(dot + 1));
  for (const char* binary : kBinary) {
    if (kind == binary) return false;
  }
  return name != kRegisterName;
}

/// One text file: filled by a reader, then used by the writer.
struct TextJob {
  int dir_fd;
  std::string name;
  off_t size;
  std::atomic<bool> done{false};
  bool cut = false;
  std::string kept;         // the file without its cut lines, when cut
  std::string description;  // the text after the first "DESCRIPTION:" line's beginning
};

struct Entry {
  std::string name;
  off_t size;
  time_t mtime;
  TextJob* job;  // null for other files
};

struct Directory {
  int fd;
  std::vector<Entry> files;
};

/// The text files waiting for a reader, in walk order.
class JobQueue {
 public:
  TextJob* Add(int dir_fd, const std::string& name, off_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    TextJob& job = jobs_.emplace_back();
    job.dir_fd = dir_fd;
    job.name = name;
    job.size = size;
    ready_.notify_one();
    return &job;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  /// The next job, or null when every job is taken and no more come.
  TextJob* Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return next_ < jobs_.size() || closed_; });
    if (next_ == jobs_.size()) return nullptr;
    return &jobs_[next_++];
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TextJob> jobs_;  // a deque keeps every job where it is while more are added
  size_t next_ = 0;
  bool closed_ = false;
};

/// Reads one text file (open, read, close) and finds its cut lines and description.
void ReadJob(TextJob& job, const std::vector<std::string>& patterns, std::string& buffer) {
  const int fd = openat(job.dir_fd, job.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Fail("open " + job.name);
  buffer.resize(static_cast<size_t>(job.size) + 1);
  size_t got = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0) Fail("read " + job.name);
    got += static_cast<size_t>(n);
    if (n == 0 || got <= static_cast<size_t>(job.size)) break;  // a short read is the end
    buffer.resize(buffer.size() * 2);
  }
  close(fd);

  size_t start = 0;
  size_t cut_at = std::string::npos;  // where the kept text starts to differ from the file
  std::string upper;
  while (start < got) {
    const char* end = static_cast<const char*>(std::memchr(buffer.data() + start, '\n', got - start));
    const size_t stop = end ? static_cast<size_t>(end - buffer.data()) + 1 : got;
    upper.assign(buffer, start, stop - start);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool cut = false;
    for (const std::string& pattern : patterns) {
      if (upper.compare(0, pattern.size(), pattern) == 0) cut = true;
    }
    if (cut) {
      if (cut_at == std::string::npos) {
        cut_at = start;
        job.kept.assign(buffer, 0, start);
      }
    } else {
      if (cut_at != std::string::npos) job.kept.append(buffer, start, stop - start);
      if (job.description.empty() && upper.compare(0, 12, "DESCRIPTION:") == 0) {
        job.description.assign(buffer, start + 12, stop - start - 12);
        while (!job.description.empty() && std::isspace(static_cast<unsigned char>(job.description.back())))
          job.description.pop_back();
        job.description.erase(0, job.description.find_first_not_of(' '));
        if (job.description.size() > 47) job.description.resize(47);
      }
    }
    start = stop;
  }
  job.cut = cut_at != std::string::npos;
}

void Reader(JobQueue& queue, const std::vector<std::string>& patterns) {
  std::string buffer;
  while (TextJob* job = queue.Take()) {
    ReadJob(*job, patterns, buffer);
    job->done.store(true, std::memory_order_release);
    job->done.notify_one();
  }
}

/// Lists DIR_FD's entries in name order, stats each, queues the text files and walks the
/// sub-directories.
void Walk(int dir_fd, JobQueue& queue, std::deque<Directory>& directories) {
  const int list_fd = dup(dir_fd);
  DIR* dir = fdopendir(list_fd);
  if (!dir) Fail("list");
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());

  Directory& here = directories.emplace_back();
  here.fd = dir_fd;
  std::vector<int> subdirectories;
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) Fail("stat " + name);
    if (S_ISDIR(st.st_mode)) {
      const int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) Fail("open " + name);
      subdirectories.push_back(fd);
    } else if (S_ISREG(st.st_mode)) {
      TextJob* job = IsTextFile(name) ? queue.Add(dir_fd, name, st.st_size) : nullptr;
      here.files.push_back({name, st.st_size, st.st_mtime, job});
    }
  }
  for (int fd : subdirectories) Walk(fd, queue, directories);
}

/// Writes TEXT to a fresh work file in DIR_FD and renames it to NAME.
void Replace(int dir_fd, const std::string& name, const std::string& text) {
  const int fd = openat(dir_fd, kWorkName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create work file for " + name);
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) Fail("write " + name);
  if (close(fd) != 0) Fail("close " + name);
  if (renameat(dir_fd, kWorkName, dir_fd, name.c_str()) != 0) Fail("rename " + name);
}

void AppendLine(std::string& out, const Entry& file, const std::string& description) {
  char line[128];
  struct tm date;
  localtime_r(&file.mtime, &date);
  const int n = std::snprintf(line, sizeof line, "%-12.12s %9lld %02d-%02d-%02d  ", file.name.c_str(),
                              static_cast<long long>(file.size), date.tm_mon + 1, date.tm_mday,
                              date.tm_year % 100);
  out.append(line, static_cast<size_t>(n));
  out += description;
  out += "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string great;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-g") == 0) {
    great = argv[2];
    first = 3;
  }
  if (argc - first < 1) {
    std::fprintf(stderr, "usage: first_run_floor [-g NAME] AREA PATTERN...\n");
    return 2;
  }
  std::vector<std::string> patterns;
  for (int i = first + 1; i < argc; ++i) patterns.push_back(Upper(argv[i]));

  // Every directory stays open until its register is written.
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const int area_fd = open(argv[first], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (area_fd < 0) Fail(argv[first]);

  JobQueue queue;
  std::vector<std::thread> readers;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) readers.emplace_back(Reader, std::ref(queue), std::cref(patterns));

  std::deque<Directory> directories;
  Walk(area_fd, queue, directories);
  queue.Close();

  std::string all;
  std::string text;
  for (Directory& directory : directories) {
    text = "* Register of the directory\r\n* Lifetime (months): 99\r\n";
    for (const Entry& file : directory.files) {
      std::string description;
      if (file.job) {
        file.job->done.wait(false, std::memory_order_acquire);
        if (file.job->cut) Replace(directory.fd, file.name, file.job->kept);
        description = file.job->description;
      }
      AppendLine(text, file, description);
    }
    Replace(directory.fd, kRegisterName, text);
    if (!great.empty()) all += text;
    if (directory.fd != area_fd) close(directory.fd);
  }
  if (!great.empty()) Replace(area_fd, great, all);
  for (std::thread& reader : readers) reader.join();
  return 0;
}
