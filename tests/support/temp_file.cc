/*
 * Makes nameless temporary files with given contents, as a bare descriptor or wrapped as a host
 * input file.
 */
#include "support/temp_file.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

int TempFileHolding(const std::string& contents) {
  char name[] = "/tmp/quilldex-test-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("no temporary file could be made");
  // The file lives on through the open descriptor, so nothing is left behind however the test
  // ends.
  unlink(name);
  // A short write counts as a failure, and the seek undoes the offset the write left at the end.
  if (write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    throw std::runtime_error("a temporary file of " + std::to_string(contents.size()) +
                             " bytes could not be written");
  }
  return fd;
}

std::unique_ptr<HostInputFile> TempInputFile(const std::string& contents) {
  // With its size, as the real disk opens a file.
  return std::make_unique<HostInputFile>(TempFileHolding(contents),
                                         static_cast<int64_t>(contents.size()));
}
