#include <errno.h>

#include <memory>
#include <string>
#include <vector>

#include "disk/name_store.h"
#include "disk/pinned_directory.h"
#include "disk/real_disk.h"
#include "disk/real_disk_impl.h"

// The names store: the DOS names given at the last run, read with every listing and, once
// the run holds its locks, kept for the next one.

void RealDisk::KeepNamesIn(const std::string& host_directory, bool writable) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->store = std::make_shared<NameStore>(host_directory, writable);
  ForgetDirectoriesHeld();
}

void RealDisk::StartKeepingNames() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->store && !impl_->store->StartWriting(&names_lost_) && names_lost_ == 0) {
    names_lost_ = EIO;
  }
}

void RealDisk::KeepNamesNow() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->store || !impl_->store->writable()) return;
  impl_->WaitForReadsBelow(nullptr);
  std::vector<DirNode*> stack;
  for (auto& [letter, root] : impl_->roots) stack.push_back(root.get());
  while (!stack.empty()) {
    DirNode* dir = stack.back();
    stack.pop_back();
    impl_->KeepNames(dir);
    for (auto& [host, child] : dir->children) stack.push_back(child.get());
  }
}
