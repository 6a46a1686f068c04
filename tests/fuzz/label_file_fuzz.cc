// The label file: the input is read as 128-byte records, then looked up by its own paths.

#include "fuzz_host.h"
#include "register/description_sources.h"
#include "run/stops.h"

namespace {

constexpr size_t kRecordSize = 128;

/// The label the first entry with this path part gives, found the slow way.
bool FirstLabelOf(const std::string& key, std::string* label) {
  const StringList& labels = LabelList();
  for (size_t i = 1; i <= labels.Count(); ++i) {
    const std::string& entry = labels.Element(i);
    size_t star = entry.find('*');
    if (entry.compare(0, star, key) == 0 && star == key.size()) {
      *label = entry.substr(star + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TestHost& host = StartInput();
  host.WriteFile("LABELS.SYS", InputText(data, size));
  try {
    LoadLabelFile("C:\\LABELS.SYS");
  } catch (const RunStop&) {
    FUZZ_CHECK(false);  // the file is there and readable
  }
  FUZZ_CHECK(Settings().LabelsLoaded);
  const StringList& labels = LabelList();
  FUZZ_CHECK(labels.Count() == size / kRecordSize);
  for (size_t i = 1; i <= labels.Count(); ++i) {
    const std::string& entry = labels.Element(i);
    FUZZ_CHECK(entry.find('*') != std::string::npos && entry.size() <= 121);
    FUZZ_CHECK(entry.find('\0') == std::string::npos);
  }

  // Keys cut from the first records' paths at their last "\", and one that matches none.
  std::vector<std::pair<std::string, std::string>> keys = {{"C:\\NO", "SUCH.ZIP"}};
  for (size_t i = 1; i <= labels.Count() && keys.size() < 8; ++i) {
    std::string path = labels.Element(i).substr(0, labels.Element(i).find('*'));
    size_t cut = path.rfind('\\');
    if (cut == std::string::npos) continue;
    keys.emplace_back(path.substr(0, cut), path.substr(cut + 1));
  }
  for (const auto& [directory, name] : keys) {
    std::string expected, found = "unchanged";
    bool known = FirstLabelOf(directory + "\\" + name, &expected);
    LookUpLabel(directory, name, &found);
    FUZZ_CHECK(found == (known ? expected : "unchanged"));
  }
  ReleaseLabelList();
  return 0;
}
