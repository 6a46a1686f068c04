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

#include "core/stops.h"
#include "support/test_host.h"

/// The process's TestHost: a temporary drive C: that is removed when the process ends.
inline TestHost& FuzzHost() {
  static TestHost host;
  return host;
}

/// Empties drive C:, puts the settings and counters back to a new run's and makes the disk
/// forget what it knew. Every input starts from here.
inline TestHost& StartInput() {
  TestHost& host = FuzzHost();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(host.root, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  host.settings = RunSettings();
  host.counters = RunCounters();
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

/// The lines of a text with their own line ends, split by the program's line-end rule:
/// a CR (with an LF after it), or an LF that does not stand before a CR.
inline std::vector<std::string> RawLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    line += text[i];
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') line += text[++i];
    } else if (text[i] != '\n' || (i + 1 < text.size() && text[i + 1] == '\r')) {
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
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
