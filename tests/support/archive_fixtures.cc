#include "support/archive_fixtures.h"

#include <fcntl.h>

#include <filesystem>

std::string ArchiveFixturePath(const std::string& name) {
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "archives" /
          name)
      .string();
}

std::unique_ptr<HostInputFile> OpenArchiveFixture(const std::string& name) {
  // A fixture that cannot be opened reads as empty: the test's own checks then fail.
  int fd = open(ArchiveFixturePath(name).c_str(), O_RDONLY | O_CLOEXEC);
  return std::make_unique<HostInputFile>(fd);
}
