// An archive's description read from arbitrary bytes: the input is the whole file.

#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_host.h"
#include "archive/archive_description.h"
#include "disk/host_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("archive", 0);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  HostInputFile file(fd);
  const std::string line = ReadArchiveDescription(file);

  // Empty, or one line of the description file that holds a letter or digit.
  FUZZ_CHECK(line.size() <= kArchiveDescriptionMaxBytes);
  FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
  if (!line.empty()) {
    bool wordy = false;
    for (unsigned char c : line) wordy = wordy || c >= 128 || (c >= '0' && c <= '9') ||
                                         ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    FUZZ_CHECK(wordy);
  }
  return 0;
}
