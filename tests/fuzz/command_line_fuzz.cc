// The program parameters: the input cut at every 0 byte, one parameter a piece.

#include <memory>

#include "fuzz_host.h"
#include "run/command_line.h"
#include "support/faulty_disk.h"

namespace {

/// The real disk, except that a parameter typed as a host directory is looked for below
/// the temporary drive, so that the inputs never reach the rest of the host.
class FencedDisk : public FaultyDisk {
 public:
  FencedDisk(RealDisk* real, std::string root) : FaultyDisk(real), real_(real),
                                                 root_(std::move(root)) {}
  bool HostDirectoryToDos(const std::string& host_path, std::string* dos_path) override {
    if (host_path.find("..") != std::string::npos) return false;
    return real_->HostDirectoryToDos(root_ + host_path, dos_path);
  }

 private:
  RealDisk* real_;
  std::string root_;
};

/// The disk over drive C: with a few directories that the parameters may name: two with a
/// file in them, one empty (which is no legal directory).
DiskInterface& PreparedDisk() {
  static DiskInterface& disk = []() -> DiskInterface& {
    TestHost& h = StartInput();
    h.MakeDir("AREA/SUB");
    h.WriteFile("AREA/FILE.TXT", "x");
    h.MakeDir("NEW-FILES");
    h.WriteFile("NEW-FILES/A.ZIP", "x");
    h.MakeDir("EMPTY");
    static FencedDisk fenced(h.disk.get(), h.root);
    return fenced;
  }();
  return disk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DiskInterface& disk = PreparedDisk();
  RunSettings s;
  try {
    ReadCommandLine(SplitInput(InputText(data, size), '\0'), disk, &s);
  } catch (const RunStop& stop) {
    FUZZ_CHECK(stop.kind == StopKind::kMessage);
    return 0;
  }
  FUZZ_CHECK(!(s.use_first_line && s.user_inputs));
  // An accepted area path is normalised: no "\" at its end.
  FUZZ_CHECK(s.area_path.empty() || s.area_path.back() != '\\');
  return 0;
}
