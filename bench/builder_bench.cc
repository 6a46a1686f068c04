// The register of one directory of many files, built as a run builds it: half of the files
// described by the old register, half by the label file. Prints the time it took and checks
// what came out; exits non-zero when the register is wrong or took longer than the limit.
//   build/builder_bench [FILES [SECONDS]]      (default: 100000 files within 30 s)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/run_context.h"
#include "register/description_sources.h"
#include "register/register_builder.h"
#include "register/register_format.h"
#include "support/test_host.h"

namespace {

std::string Record(const std::string& path, const std::string& label) {
  std::string record(128, '\0');
  record.replace(0, path.size(), path);
  record.replace(80, label.size(), label);
  return record;
}

bool Check(bool condition, const char* what) {
  if (!condition) std::fprintf(stderr, "builder_bench: %s\n", what);
  return condition;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const double limit = argc > 2 ? std::atof(argv[2]) : 30.0;
  if (files < 2) return 2;

  TestHost host;
  host.MakeDir("AREA");
  std::string old_register = "REGISTER FOR > C:\\AREA\r\n" + AscLifetimeLine("99") + "\r\n\r\n";
  std::string labels;
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%07d.ZIP", files - 1 - i);
    std::FILE* f = std::fopen(host.HostPath(std::string("AREA/") + name).c_str(), "w");
    if (!f) return 2;
    std::fclose(f);
    if (i % 2 == 0) {
      old_register += FormatEntryPrefix(name, 0, 1995, 3, 15) + "Old " + name + "\r\n";
    } else {
      labels += Record(std::string("C:\\AREA\\") + name, std::string("Label ") + name);
    }
  }
  host.WriteFile("AREA/REGISTER.DIR", old_register + "\r\n* 0 Byte(s) in 0 file(s).\r\n");
  host.WriteFile("YAPPLBL.SYS", labels);
  LabelList label_list;
  LoadLabelFile(*host.disk, "YAPPLBL.SYS", &label_list);
  host.settings.labels_loaded = true;

  RunContext run = host.Context();
  const auto start = std::chrono::steady_clock::now();
  BuildRegister(run, label_list, "C:\\AREA", /*is_main=*/true, /*directory_list=*/nullptr);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("register of %d files built in %.2f s\n", files, seconds);

  char first_name[32], last_name[32];
  std::snprintf(first_name, sizeof first_name, "F%07d.ZIP", 0);
  std::snprintf(last_name, sizeof last_name, "F%07d.ZIP", files - 1);
  const std::string reg = host.ReadFile("AREA/REGISTER.DIR");
  const size_t first = reg.find(std::string("\r\n") + first_name + "        0  ");
  const size_t last = reg.find(std::string("\r\n") + last_name + "        0  ");
  // The first name (from the old register or the labels, by the count's parity) comes first.
  const std::string first_text = (files % 2 == 0 ? "Label " : "Old ") + std::string(first_name);
  bool good = Check(host.counters.saved == files, "not every file saved") &&
              Check(host.counters.new_files == files / 2, "not every label used") &&
              Check(host.counters.no_desc == 0, "files without a description") &&
              Check(first != std::string::npos && last != std::string::npos && first < last,
                    "names out of order") &&
              Check(reg.compare(first + 34, first_text.size(), first_text) == 0,
                    "wrong description") &&
              Check(seconds < limit, "too slow");
  return good ? 0 : 1;
}
