// The label file: the input is read as 128-byte records, then looked up by its own paths.

#include "fuzz_host.h"
#include "register/description_sources.h"

namespace {

constexpr size_t kRecordSize = 128;

/// The label the first entry with this path part gives, found the slow way.
bool FirstLabelOf(const StringList& labels, const std::string& key, std::string* label) {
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
  LabelList label_list;
  try {
    LoadLabelFile(*host.disk, "C:\\LABELS.SYS", &label_list);
  } catch (const RunStop&) {
    FUZZ_CHECK(false);  // the file is there and readable
  }
  const StringList& labels = label_list.entries;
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
    bool known = FirstLabelOf(labels, directory + "\\" + name, &expected);
    LookUpLabel(label_list, directory, name, &found);
    FUZZ_CHECK(found == (known ? expected : "unchanged"));
  }
  ReleaseLabelList(&label_list);
  FUZZ_CHECK(label_list.entries.Count() == 0);
  return 0;
}
