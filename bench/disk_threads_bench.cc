// Searches of many directories spread over builder threads, all through one real disk, as a
// run that builds several registers at once searches them: the time with 1, 2, 4 and 8
// builders (no threads lent, so that only the builders read), each search of every file of
// its directory, listing and stats. A disk whose lock were held while a listing is read would
// show no gain from more builders: the same through SerializedDisk shows what that would be.
//   build/disk_threads_bench [DIRECTORIES [FILES]]   (default: 64 directories of 2000 files)

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "disk/real_disk.h"
#include "disk/serialized_disk.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  const int directories = argc > 1 ? std::atoi(argv[1]) : 64;
  const int files = argc > 2 ? std::atoi(argv[2]) : 2000;
  TempDir tmp;
  tmp.MakeDir("AREA");
  for (int d = 0; d < directories; ++d) {
    const std::string dir = "AREA/D" + std::to_string(d);
    tmp.MakeDir(dir);
    for (int f = 0; f < files; ++f) {
      std::ofstream(tmp / (dir + "/F" + std::to_string(f) + ".TXT")) << f;
    }
  }
  for (bool serialized : {false, true}) {
    double alone = 0;
    for (int builders : {1, 2, 4, 8}) {
      RealDisk real({{'C', tmp.path}}, tmp.path);
      SerializedDisk one_at_a_time(&real);
      DiskInterface& disk = serialized ? static_cast<DiskInterface&>(one_at_a_time) : real;
      std::atomic<int> next{0};
      std::atomic<size_t> found{0};
      const auto start = std::chrono::steady_clock::now();
      std::vector<std::thread> threads;
      for (int b = 0; b < builders; ++b) {
        threads.emplace_back([&] {
          for (int d; (d = next++) < directories;) {
            std::vector<SearchRec> entries;
            disk.FindEntries("C:\\AREA\\D" + std::to_string(d) + "\\*.*", kSearchFiles, &entries);
            found += entries.size();
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (builders == 1) alone = seconds;
      std::printf("%s, %d builders: %.3f s (%.2fx), %zu entries\n",
                  serialized ? "serialized" : "real disk", builders, seconds, alone / seconds,
                  found.load());
      if (found != static_cast<size_t>(directories) * files) return 1;
    }
  }
  return 0;
}
