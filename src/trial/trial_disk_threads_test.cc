#include <string>

#include "gtest/gtest.h"
#include "disk/real_disk.h"
#include "disk/serialized_disk.h"
#include "dos/clock.h"
#include "process/worker_pool.h"
#include "support/temp_dir.h"
#include "support/threaded_disk_work.h"
#include "trial/trial_disk.h"

namespace {

/// The trial disk, made for one thread, through SerializedDisk from several at once: each
/// thread's work gives what it gives alone, and the disk below stays as it was.
TEST(TrialDiskThreads, SerializedBuildersAtOnceAsOneAfterAnother) {
  threaded_disk::Transcripts alone, at_once;
  for (bool together : {false, true}) {
    TempDir tmp;
    tmp.MakeDir("run");
    threaded_disk::MakeTree(tmp.path);
    RealDisk real({{'C', tmp.path}}, tmp / "run");
    WorkerPool pool(2);
    real.UseWorkers(&pool);
    FixedClock clock;
    TrialDisk trial(real, clock);
    EXPECT_FALSE(trial.SafeForThreads());
    SerializedDisk disk(&trial);
    ASSERT_TRUE(disk.SafeForThreads());
    (together ? at_once : alone) = threaded_disk::Run(disk, together, nullptr);
    real.UseWorkers(nullptr);
    EXPECT_FALSE(tmp.Exists("AREA/D0/REGISTER.TXT"));  // a trial changes nothing
  }
  for (size_t i = 0; i < alone.texts.size(); ++i) {
    EXPECT_EQ(at_once.texts[i], alone.texts[i]) << "thread " << i;
    EXPECT_EQ(at_once.texts[i].find("differs"), std::string::npos) << at_once.texts[i];
  }
}

}  // namespace
