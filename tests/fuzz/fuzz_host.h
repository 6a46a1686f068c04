#ifndef QUILLDEX_TESTS_FUZZ_FUZZ_HOST_H_
#define QUILLDEX_TESTS_FUZZ_FUZZ_HOST_H_

// What every fuzz target shares: one TestHost for the whole process, emptied before each
// input, and small helpers to cut an input into pieces.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "register/cleaning_rules.h"
#include "run/run_settings.h"
#include "support/test_host.h"

/// The process's TestHost: a temporary drive C: that is removed when the process ends.
inline TestHost& FuzzHost() {
  static TestHost host;
  return host;
}

/// Empties drive C:, puts the settings, counters and delete flag back to a new run's and
/// makes the disk forget what it knew. Every input starts from here.
inline TestHost& StartInput() {
  TestHost& host = FuzzHost();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(host.root, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  ResetRunState();
  DeleteFlag() = false;
  host.disk->ForgetDirectories();
  return host;
}

/// The input as one text.
inline std::string InputText(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

/// The input cut at every `separator` byte (an input without one is one piece).
inline std::vector<std::string> SplitInput(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

/// Reports a broken promise and aborts, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) {                                                              \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

#endif  // QUILLDEX_TESTS_FUZZ_FUZZ_HOST_H_
