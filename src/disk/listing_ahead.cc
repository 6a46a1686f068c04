#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "disk/pinned_directory.h"
#include "disk/real_disk.h"
#include "disk/real_disk_impl.h"
#include "process/worker_pool.h"

// Reading ahead: the listings of the sub-directories that the walk takes next, named and
// stat'ed on the lent threads.

void ListingAhead::Run() {
  int queued = kQueued;
  if (!state.compare_exchange_strong(queued, kRunning)) return;
  int error = 0;
  try {
    names = std::make_unique<DirectoryNames>();
    // Each entry stat'ed as it is read, so that the store takes its stamps from there; but
    // the sub-directories, which the walk's search for files wants nothing of (a search that
    // wants them stats them then).
    listed.directories = false;
    named = names->Load(fd, &error, kMostEntries, store.get(), &listed) &&
            listed.Taken(names->size());
    if (named) {
      // In host name order already, which mostly is DOS name order too.
      const auto by_dos = [&](uint32_t a, uint32_t b) { return names->At(a).dos < names->At(b).dos; };
      dos_order.reserve(names->size());
      names->ForEach([&](uint32_t i, const NamedEntry&) { dos_order.push_back(i); });
      if (std::is_sorted(dos_order.begin(), dos_order.end(), by_dos)) {
        dos_order.clear();
      } else {
        std::sort(dos_order.begin(), dos_order.end(), by_dos);
      }
    }
  } catch (const std::bad_alloc&) {
    named = false;  // no room to read ahead: the walk lists the directory itself
  }
  if (!named) names.reset();
  close(fd);
  fd = -1;
  state.store(kDone, std::memory_order_release);
  state.notify_all();
}

void RealDisk::Impl::ListAhead(DirNode* dir, size_t upto) {
  if (workers == nullptr) return;
  upto = std::min(upto, dir->walk_order.size());
  for (; dir->ahead_upto < upto; ++dir->ahead_upto) {
    auto it = dir->children.find(dir->walk_order[dir->ahead_upto]);
    if (it == dir->children.end()) continue;
    DirNode* child = it->second.get();
    if (child->fd >= 0) StartAhead(child);
  }
}

void RealDisk::Impl::StartAhead(DirNode* dir) {
  if (workers == nullptr || dir->names || dir->being_read || dir->ahead || dir->fd < 0) return;
  const int fd = openat(dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  auto job = std::make_shared<ListingAhead>();
  job->fd = fd;
  job->store = store;
  dir->ahead = job;
  workers->Submit([job] { job->Run(); });
}

std::shared_ptr<ListingAhead> RealDisk::Impl::TakeAhead(DirNode* dir) {
  std::shared_ptr<ListingAhead> job = std::move(dir->ahead);
  if (!job) return nullptr;
  int queued = ListingAhead::kQueued;
  if (job->state.compare_exchange_strong(queued, ListingAhead::kDropped)) return nullptr;
  return job;
}

std::shared_ptr<ListingAhead> RealDisk::Impl::AwaitAhead(std::shared_ptr<ListingAhead> job) {
  for (int now = job->state.load(std::memory_order_acquire); now != ListingAhead::kDone;
       now = job->state.load(std::memory_order_acquire)) {
    job->state.wait(now, std::memory_order_acquire);
  }
  return job->named ? job : nullptr;
}

void RealDisk::Impl::DropAhead(DirNode* dir) {
  if (!dir || !dir->ahead) return;
  int queued = ListingAhead::kQueued;
  dir->ahead->state.compare_exchange_strong(queued, ListingAhead::kDropped);
  dir->ahead.reset();
}

void RealDisk::UseWorkers(WorkerPool* workers) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->workers = workers;
}

void RealDisk::ListAhead(const std::string& directory) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->workers == nullptr) return;
  DirNode* dir = nullptr;
  bool at_root = false;
  if (impl_->WalkTo(directory, &dir, &at_root) != kIoOk) return;
  impl_->StartAhead(dir);
}
