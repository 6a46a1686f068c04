// Pruning a news file: the input's first two bytes are the lifetime in days (16-bit,
// signed), the third says which old copies 111.$$$, 222.$$$, ... are left over from
// earlier runs (one bit each) and whether HEADER.NEW exists (bit 7); the rest is the
// previous news file.

#include "fuzz_host.h"
#include "outputs/news_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  TestHost& host = StartInput();
  host.MakeDir("AREA");
  const std::string old = InputText(data + 3, size - 3);
  host.WriteFile("AREA/NEWS.TXT", old);
  std::vector<std::string> left_over;
  for (int i = 0; i < 7; ++i) {
    if (data[2] & (1 << i)) {
      left_over.push_back(std::string(3, static_cast<char>('1' + i)) + ".$$$");
      host.WriteFile("AREA/" + left_over.back(), "left over");
    }
  }
  const bool header = (data[2] & 0x80) != 0;
  if (header) host.WriteFile("HEADER.NEW", "Files new in the area\r\n\r\n");

  RunSettings& s = host.settings;
  s.area_path = "C:\\AREA";
  s.mode = ListMode::kBin;
  s.news_on = true;
  s.news_file_name = "NEWS.TXT";
  s.news_lifetime = static_cast<int16_t>(data[0] | (data[1] << 8));
  NewsFile news_file;
  try {
    news_file.Prepare(*host.disk, host.clock, s);
  } catch (const RunStop&) {
    FUZZ_CHECK(false);  // the drive is writable: the news file must be made
  }
  news_file.Close();

  // The news file is the header, then the old file from one of its lines to its end, a
  // last line without a line end being given one.
  const std::string news = host.ReadFile("AREA/NEWS.TXT");
  const std::string head = header ? "Files new in the area\r\n\r\n" : "";
  FUZZ_CHECK(news.compare(0, head.size(), head) == 0);
  std::string kept = news.substr(head.size());
  std::vector<std::string> lines = RawLines(old);
  std::string expected;
  bool matched = kept.empty();
  for (size_t i = lines.size(); i-- > 0 && !matched;) {
    std::string line = lines[i];
    if (i + 1 == lines.size() && line.back() != '\r' && line.back() != '\n') line += "\r\n";
    expected = line + expected;
    if (expected == kept) matched = lines[i][0] == '[';
  }
  FUZZ_CHECK(matched);

  // The old copy is gone, the ones left over stay.
  std::vector<std::string> names = host.List("AREA");
  FUZZ_CHECK(names.size() == 1 + left_over.size());
  return 0;
}
