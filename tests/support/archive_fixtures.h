#ifndef QUILLDEX_TESTS_SUPPORT_ARCHIVE_FIXTURES_H_
#define QUILLDEX_TESTS_SUPPORT_ARCHIVE_FIXTURES_H_

#include <memory>
#include <string>

#include "disk/host_files.h"

/// Another file read through this one, which passes on reading alone: it cannot seek and has
/// no host descriptor, as a reader of a file that is not on the host.
class ForwardingInputFile : public InputFile {
 public:
  explicit ForwardingInputFile(InputFile& inner) : inner_(inner) {}
  bool ReadLine(std::string* line) override { return inner_.ReadLine(line); }
  bool ReadRawLine(std::string* bytes) override { return inner_.ReadRawLine(bytes); }
  size_t ReadBytes(char* buffer, size_t count) override {
    return inner_.ReadBytes(buffer, count);
  }
  bool AtEnd() override { return inner_.AtEnd(); }
  int Error() const override { return inner_.Error(); }

 protected:
  InputFile& inner_;
};

/// The path of an archive made by tests/fixtures/archives/make.py.
std::string ArchiveFixturePath(const std::string& name);

/// That archive open for reading (empty when it cannot be opened).
std::unique_ptr<HostInputFile> OpenArchiveFixture(const std::string& name);

#endif  // QUILLDEX_TESTS_SUPPORT_ARCHIVE_FIXTURES_H_
