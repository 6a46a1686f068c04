// A previous register: the input is REGISTER.DIR, read back by a BIN run and an ASC run.

#include "fuzz_host.h"
#include "register/description_sources.h"
#include "register/old_register.h"
#include "register/register_format.h"

namespace {

/// The description the first line naming `name` gives, found the slow way.
bool FirstDescriptionOf(const OldRegister& old, const std::string& name, std::string* text) {
  for (size_t i = 1; i <= old.lines.Count(); ++i) {
    if (old.lines.Name(i) == name) {
      *text = std::string(old.lines.Description(i));
      return true;
    }
  }
  return false;
}

void ReadBack(TestHost& host, ListMode mode) {
  OldRegister old;
  try {
    old = ReadOldRegister(*host.disk, "C:\\AREA", mode);
  } catch (const RunStop&) {
    // The file is there and readable: no stop is expected.
    FUZZ_CHECK(false);
  }
  FUZZ_CHECK(old.found);
  FUZZ_CHECK(old.directory_description.size() <= static_cast<size_t>(kHeaderDescriptionWidth));
  FUZZ_CHECK(old.directory_description.empty() || old.directory_description[0] != ' ');
  FUZZ_CHECK(mode == ListMode::kBin || old.directory_description.empty());
  FUZZ_CHECK(old.lifetime_text.size() <= 2);
  FUZZ_CHECK(mode == ListMode::kAsc || old.lifetime_text == "99");
  FUZZ_CHECK(old.lifetime == LifetimeValue(old.lifetime_text));
  for (size_t i = 1; i <= old.lines.Count(); ++i) {
    const size_t description = old.lines.Description(i).size();
    // Empty only when a size wider than its column pushed the description past the line.
    FUZZ_CHECK(description <= 255 - static_cast<size_t>(kEntryPrefixLength));
    FUZZ_CHECK(old.lines.Name(i).find(' ') == std::string_view::npos);
  }

  // The lookup finds the first line of a name, as a scan from the top would; a few names
  // of the register and one that is in none of its lines.
  std::vector<std::string> names = {"NOSUCH.ZIP"};
  for (size_t i = 1; i <= old.lines.Count() && names.size() < 8; ++i) {
    std::string name(old.lines.Name(i));
    if (!name.empty()) names.push_back(name);  // directory searches give no empty names
  }
  for (const std::string& name : names) {
    std::string expected, found;
    bool known = FirstDescriptionOf(old, name, &expected);
    LookUpOldDescription(old, name, &found);
    FUZZ_CHECK(known ? found == expected : found.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TestHost& host = StartInput();
  host.MakeDir("AREA");
  host.WriteFile("AREA/REGISTER.DIR", InputText(data, size));
  ReadBack(host, ListMode::kBin);
  ReadBack(host, ListMode::kAsc);
  return 0;
}
