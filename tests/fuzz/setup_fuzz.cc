// The setup file: the input's first byte chooses the list mode (bit 0) and /G (bit 1); the
// rest is QUILLDEX.CFG. A label file, header files and an old news file lie ready for the
// lines that name them.

#include "fuzz_host.h"
#include "outputs/news_file.h"
#include "register/description_sources.h"
#include "run/setup_file.h"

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

/// The steps as the program's driver takes them: the labels into a list, the news file
/// prepared.
struct RealSteps : SetupSteps {
  explicit RealSteps(TestHost& host) : host(host) {}
  void LoadLabelFile(const std::string& path) override {
    ::LoadLabelFile(*host.disk, path, &labels);
  }
  void PrepareNewsFile(const RunSettings& settings) override {
    news.Prepare(*host.disk, host.clock, settings);
  }
  TestHost& host;
  LabelList labels;
  NewsFile news;
};

void CheckSettings(const RunSettings& s) {
  FUZZ_CHECK(s.system_name.size() == 8 && s.recipient_name.size() == 8);
  FUZZ_CHECK(s.description_line_patterns.size() <= 10);
  for (const std::string& p : s.description_line_patterns) FUZZ_CHECK(p.size() <= 14);
  FUZZ_CHECK(s.delete_file_patterns.size() <= 5 && s.remove_line_patterns.size() <= 5);
  for (const std::string& p : s.delete_file_patterns) FUZZ_CHECK(p.size() <= 10);
  for (const std::string& p : s.remove_line_patterns) FUZZ_CHECK(p.size() <= 10);
  FUZZ_CHECK(!s.news_on || s.mode == ListMode::kBin);
  FUZZ_CHECK(s.news_lifetime >= -32768 && s.news_lifetime <= 32767);
  FUZZ_CHECK(s.message_file_on || s.message_file_path.empty());
  FUZZ_CHECK(s.make_great || s.great_header == GreatHeaderKind::kNone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TestHost& host = StartInput();
  PrepareDrive(host);
  RunSettings& s = host.settings;
  s.area_path = "C:\\AREA";
  s.mode = (data[0] & 1) ? ListMode::kBin : ListMode::kAsc;
  s.make_great = (data[0] & 2) != 0;
  host.WriteFile("QUILLDEX.CFG", InputText(data + 1, size - 1));
  RealSteps steps(host);
  try {
    ReadSetupFile(*host.disk, steps, &s);
    CheckSettings(s);
    // A label file shorter than one record loads, with no label in it.
    FUZZ_CHECK(s.labels_loaded || steps.labels.entries.Count() == 0);
  } catch (const RunStop& stop) {
    // Setup stops; a label file that does not open is a fatal 6.
    FUZZ_CHECK(stop.kind == StopKind::kSetup ||
               (stop.kind == StopKind::kFatal && stop.code == FatalCode::kLabelFile));
  }
  steps.news.Close();
  // The previous news file is never lost: it is pruned into the news file or stays.
  FUZZ_CHECK(host.Exists("AREA/NEWS.TXT") || s.news_file_name != "NEWS.TXT");
  return 0;
}
