/*
 * Sets up a temporary host directory as drive C and runs the program, or parts of it, against it.
 * The file helpers work straight on the host directory, past the disk object, so those that change
 * something then tell the disk to forget its directories. Services and Context hand out the same
 * screen, keyboard, sound, clock and archives, with another disk in place of the real one when a
 * test gives it.
 */
#include "support/test_host.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dos/memory.h"
#include "run/run_driver.h"

namespace fs = std::filesystem;

TestHost::TestHost() {
  std::string tmpl = (fs::temp_directory_path() / "quilldex-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root = tmpl;
  disk = std::make_unique<RealDisk>(std::map<char, std::string>{{'C', root}}, root);
  // Set back here and in the destructor, so that a value one test chose does not carry over to the
  // next.
  SetMemoryFailAfter(-1);
}

TestHost::~TestHost() {
  SetMemoryFailAfter(-1);
  std::error_code ec;
  // Give back write permission so that read-only test files and directories can go.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(root, ec);
}

std::string TestHost::HostPath(const std::string& relative) const {
  // An empty path means the root itself, without a trailing slash.
  return relative.empty() ? root : root + "/" + relative;
}

void TestHost::WriteFile(const std::string& relative, const std::string& contents) {
  std::ofstream out(HostPath(relative), std::ios::binary | std::ios::trunc);
  out << contents;
  disk->ForgetDirectories();
}

std::string TestHost::ReadFile(const std::string& relative) const {
  std::ifstream in(HostPath(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TestHost::Exists(const std::string& relative) const {
  struct stat st;
  return lstat(HostPath(relative).c_str(), &st) == 0;
}

void TestHost::MakeDir(const std::string& relative) {
  fs::create_directories(HostPath(relative));
  disk->ForgetDirectories();
}

void TestHost::SetFileDate(const std::string& relative, int year, int month, int day, int hour,
                           int minute, int second) {
  std::tm t{};
  // tm counts years from 1900 and months from 0: 14 March 1995 becomes 95, 2 and 14. The -1 below
  // lets mktime work out summer time for that local date.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  struct timeval times[2] = {{when, 0}, {when, 0}};
  // Dates a symbolic link itself, not the file it points to.
  lutimes(HostPath(relative).c_str(), times);
  disk->ForgetDirectories();
}

std::vector<std::string> TestHost::List(const std::string& relative) const {
  std::vector<std::string> names;
  DIR* dir = opendir(HostPath(relative).c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order, so the names are sorted to give a list that tests can compare.
  std::sort(names.begin(), names.end());
  return names;
}

DosServices TestHost::Services(DiskInterface* other_disk) {
  // The pointers are borrowed from this host, so the services must not be used after it is gone.
  DosServices services;
  services.disk = other_disk ? other_disk : disk.get();
  services.screen = &screen;
  services.keyboard = &keyboard;
  services.sound = &sound;
  services.clock = &clock;
  services.archives = &archives;
  return services;
}

RunContext TestHost::Context(DiskInterface* other_disk) {
  RunContext run{settings, counters, other_disk ? *other_disk : *disk, screen,
                 keyboard, sound,    clock,                             no_events};
  run.archives = &archives;
  return run;
}

int TestHost::Run(const std::vector<std::string>& parameters, DiskInterface* other_disk) {
  // Files may have been changed through host paths since the last run, so the run starts with no
  // remembered directories.
  disk->ForgetDirectories();
  RunRecord record;
  return RunProgram(Services(other_disk), parameters, &record);
}
