// The program parameters: the input cut at every 0 byte, one parameter a piece.

#include <memory>

#include "fuzz_host.h"
#include "platform/dos_services.h"
#include "run/command_line.h"
#include "run/stops.h"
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

/// Drive C: with a few directories that the parameters may name: two with a file in them,
/// one empty (which is no legal directory).
TestHost& PreparedHost() {
  static TestHost& host = [] () -> TestHost& {
    TestHost& h = StartInput();
    h.MakeDir("AREA/SUB");
    h.WriteFile("AREA/FILE.TXT", "x");
    h.MakeDir("NEW-FILES");
    h.WriteFile("NEW-FILES/A.ZIP", "x");
    h.MakeDir("EMPTY");
    static FencedDisk fenced(h.disk.get(), h.root);
    Dos().disk = &fenced;
    return h;
  }();
  return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PreparedHost();
  ResetRunState();
  Dos().parameters = SplitInput(InputText(data, size), '\0');
  try {
    ReadCommandLine();
  } catch (const RunStop& stop) {
    FUZZ_CHECK(stop.exit_code == 0);
    return 0;
  }
  const RunSettings& s = Settings();
  FUZZ_CHECK(!(s.UseFirstLine && s.UserInputs));
  // An accepted area path is normalised: no "\" at its end.
  FUZZ_CHECK(s.AreaPath.empty() || s.AreaPath.back() != '\\');
  return 0;
}
