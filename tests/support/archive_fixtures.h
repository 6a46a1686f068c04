#ifndef QUILLDEX_TESTS_SUPPORT_ARCHIVE_FIXTURES_H_
#define QUILLDEX_TESTS_SUPPORT_ARCHIVE_FIXTURES_H_

#include <memory>
#include <string>

#include "disk/host_files.h"

/// The path of an archive made by tests/fixtures/archives/make.py.
std::string ArchiveFixturePath(const std::string& name);

/// That archive open for reading (empty when it cannot be opened).
std::unique_ptr<HostInputFile> OpenArchiveFixture(const std::string& name);

#endif  // QUILLDEX_TESTS_SUPPORT_ARCHIVE_FIXTURES_H_
