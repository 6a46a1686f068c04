// The setup file: the input's first byte chooses the list mode (bit 0) and /G (bit 1); the
// rest is QUILLDEX.CFG. A label file, header files and an old news file lie ready for the
// lines that name them.

#include "fuzz_host.h"
#include "outputs/news_file.h"
#include "register/description_sources.h"
#include "run/setup_file.h"
#include "run/stops.h"

namespace {

std::string LabelRecord(const std::string& path, const std::string& label) {
  std::string record = path;
  record.resize(80, '\0');
  record += label;
  record.resize(128, '\0');
  return record;
}

void PrepareDrive(TestHost& host) {
  host.MakeDir("AREA");
  host.WriteFile("AREA/A.ZIP", "zip");
  host.WriteFile("AREA/NEWS.TXT", "Header\r\n\r\n[ 01.03.1995 ]\r\n\\A.ZIP  3 Old\r\n"
                                  "\r\n[ 14.03.1995 ]\r\n\\B.ZIP  4 Newer\r\n");
  host.WriteFile("LABELS.SYS", LabelRecord("C:\\AREA\\A.ZIP", "A label") +
                                   LabelRecord("C:\\AREA", "The area"));
  host.WriteFile("HEADER.NEW", "News of the area\r\n");
  host.WriteFile("HEADER.ASC", "Great ASC\r\n");
  host.WriteFile("HEADER.BIN", "Great BIN\r\n");
}

void CheckSettings() {
  const RunSettings& s = Settings();
  FUZZ_CHECK(s.SystemName.size() == 8 && s.RecipientName.size() == 8);
  FUZZ_CHECK(s.DescriptionLinePatterns.size() <= 10);
  for (const std::string& p : s.DescriptionLinePatterns) FUZZ_CHECK(p.size() <= 14);
  FUZZ_CHECK(s.DeleteFilePatterns.size() <= 5 && s.RemoveLinePatterns.size() <= 5);
  for (const std::string& p : s.DeleteFilePatterns) FUZZ_CHECK(p.size() <= 10);
  for (const std::string& p : s.RemoveLinePatterns) FUZZ_CHECK(p.size() <= 10);
  FUZZ_CHECK(!s.NewsOn || s.Mode == ListMode::kBin);
  FUZZ_CHECK(s.NewsLifetime >= -32768 && s.NewsLifetime <= 32767);
  FUZZ_CHECK(s.MessageFileOn || s.MessageFilePath.empty());
  FUZZ_CHECK(s.MakeGreat || s.GreatHeader == GreatHeaderKind::kNone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TestHost& host = StartInput();
  PrepareDrive(host);
  RunSettings& s = Settings();
  s.AreaPath = "C:\\AREA";
  s.Mode = (data[0] & 1) ? ListMode::kBin : ListMode::kAsc;
  s.MakeGreat = (data[0] & 2) != 0;
  host.WriteFile("QUILLDEX.CFG", InputText(data + 1, size - 1));
  try {
    ReadSetupFile();
    CheckSettings();
  } catch (const RunStop& stop) {
    // Setup stops end with 0; a label file that does not open, 6.
    FUZZ_CHECK(stop.exit_code == 0 || stop.exit_code == 6);
  }
  CloseNewsFile();
  ReleaseLabelList();
  // The previous news file is never lost: it is pruned into the news file or stays.
  FUZZ_CHECK(host.Exists("AREA/NEWS.TXT") || Settings().NewsFileName != "NEWS.TXT");
  return 0;
}
