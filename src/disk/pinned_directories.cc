/*
 * Keeps one tree of directory nodes per drive letter and hands out their descriptors and name
 * lists. WalkTo starts at a drive's root, at the current directory or at the last step of the
 * cursor that still fits; Step looks a component up through Names and pins the child with Open, by
 * way of the parent's descriptor. The Impl methods expect the disk's mutex held, and a wait for a
 * listing releases it, so names and cursors may differ afterwards. Cursors, listed sets and
 * `cwd_node` point into the trees without owning, and must let go of a node before it is
 * destroyed.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "disk/pinned_directory.h"
#include "disk/real_disk.h"
#include "disk/real_disk_impl.h"

// The pinned directories: each opened once, relative to its parent and never through a link,
// kept open (the least used closed when descriptors run short, and found again by identity),
// and the walk that finds a path's directories from the last path walked.

DirNode* RealDisk::Impl::Root(char drive) {
  // Both lookups insert on a miss, so the letter has to be mapped in `drives` already; WalkTo
  // checks that before it comes here.
  std::unique_ptr<DirNode>& root = roots[drive];
  if (!root) {
    root = std::make_unique<DirNode>();
    root->host = drives[drive];
  }
  return root.get();
}

// Makes the node without touching the host: it may name a directory that is gone, which shows only
// when Open reaches it.
DirNode* RealDisk::Impl::Child(DirNode* dir, const std::string& host) {
  std::unique_ptr<DirNode>& child = dir->children[host];
  if (!child) {
    child = std::make_unique<DirNode>();
    child->parent = dir;
    child->depth = dir->depth + 1;
    child->host = host;
  }
  return child.get();
}

void RealDisk::Impl::DropChild(DirNode* dir, const std::string& host) {
  auto it = dir->children.find(host);
  if (it == dir->children.end()) return;
  Forget(it->second.get());
  DropListed(it->second.get());
  CloseAll(it->second.get());
  if (IsBelow(cwd_node, it->second.get())) cwd_node = nullptr;
  // Moved aside instead of destroyed: a pointer still held elsewhere, such as that of a thread
  // reading this listing, stays valid until `dropped` is cleared.
  dropped.push_back(std::move(it->second));
  dir->children.erase(it);
}

// A node's destructor closes its descriptor too but leaves `open_count` alone, so a subtree goes
// through here before it is erased.
void RealDisk::Impl::CloseAll(DirNode* node) {
  if (node->fd >= 0) {
    close(node->fd);
    node->fd = -1;
    --open_count;
  }
  for (auto& [host, child] : node->children) CloseAll(child.get());
}

// A node counts as below itself, and a null `node` is below nothing.
bool RealDisk::Impl::IsBelow(const DirNode* node, const DirNode* top) {
  for (; node != nullptr; node = node->parent) {
    if (node == top) return true;
  }
  return false;
}

// The descriptor returned still belongs to the node, so callers must not close it. A closed parent
// is reopened first, up to the nearest open one. On failure the result is -1 with the reason in
// errno.
int RealDisk::Impl::Open(DirNode* dir) {
  if (dir->fd >= 0) {
    dir->used = ++clock;
    return dir->fd;
  }
  int fd = -1;
  if (dir->parent == nullptr) {
    fd = open(dir->host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    int parent = Open(dir->parent);
    if (parent < 0) return -1;
    fd = openat(parent, dir->host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A directory closed to spare descriptors and renamed meanwhile (another entry, or a
    // link, under its name) is the one the run listed all the same: it is found again by
    // its identity among the directories beside it, as if it had stayed open.
    struct stat now;
    if (dir->identified && (fd < 0 || fstat(fd, &now) != 0 || now.st_dev != dir->dev ||
                            now.st_ino != dir->ino)) {
      if (fd >= 0) close(fd);
      fd = FindMoved(parent, *dir);
    }
  }
  if (fd < 0) return -1;
  struct stat st;
  // A root has no parent to search, so this is its only identity check: another directory now at
  // its path gives ENOENT. For the others it confirms what FindMoved opened.
  if (fstat(fd, &st) != 0 || (dir->identified && (st.st_dev != dir->dev || st.st_ino != dir->ino))) {
    close(fd);
    errno = ENOENT;
    return -1;
  }
  dir->identified = true;
  dir->dev = st.st_dev;
  dir->ino = st.st_ino;
  dir->fd = fd;
  dir->used = ++clock;
  // The node just opened is passed along so that it cannot be the one closed to make room.
  if (++open_count > open_limit) CloseLeastUsed(dir);
  return fd;
}

// Searches only the same parent, so a directory moved elsewhere is not found. A listing that fails
// counts as no match. The caller owns the descriptor returned.
int RealDisk::Impl::FindMoved(int parent_fd, const DirNode& dir) {
  std::string found;
  int error = 0;
  ListDirectory(
      parent_fd,
      [&](const char* name, EntryKind kind) {
        // An entry of unknown kind is not ruled out here; the stat below decides.
        if (kind != EntryKind::kDirectory && kind != EntryKind::kUnknown) return true;
        struct stat st;
        if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_dev == dir.dev && st.st_ino == dir.ino) {
          found = name;
          return false;
        }
        return true;
      },
      &error);
  // The name can change hands between the match and this open, which is why Open compares dev and
  // ino once more.
  const int fd = found.empty() ? -1
                               : openat(parent_fd, found.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) errno = ENOENT;
  return fd;
}

// Gathers the open nodes of all drives and closes up to half of them, oldest use first, so that
// the search through the trees is not repeated at each open. The limit is a soft one: with a
// single other node open, 1 / 2 is 0 and nothing is closed.
void RealDisk::Impl::CloseLeastUsed(DirNode* keep) {
  std::vector<DirNode*> open;
  std::vector<DirNode*> stack;
  for (auto& [letter, root] : roots) stack.push_back(root.get());
  while (!stack.empty()) {
    DirNode* node = stack.back();
    stack.pop_back();
    if (node->fd >= 0 && node != keep) open.push_back(node);
    for (auto& [host, child] : node->children) stack.push_back(child.get());
  }
  std::sort(open.begin(), open.end(),
            [](const DirNode* a, const DirNode* b) { return a->used < b->used; });
  for (size_t i = 0; i < open.size() / 2; ++i) {
    // The order is ascending, so the first recent node ends the loop. If kRecentUses were 100 and
    // the clock 1000, a node used at 900 would go and one used at 901 would stay.
    if (open[i]->used + kRecentUses > clock) break;  // what the operation at hand holds
    close(open[i]->fd);
    open[i]->fd = -1;
    --open_count;
  }
}

// A null `top` waits for every read. The wait releases the mutex, so the list is searched again
// after each wake. The calling thread must not have a ListingRead of its own below `top`, or it
// would wait for itself.
void RealDisk::Impl::WaitForReadsBelow(const DirNode* top) {
  const auto below = [&] {
    for (const DirNode* dir : being_read) {
      if (top == nullptr || IsBelow(dir, top)) return true;
    }
    return false;
  };
  while (below()) read_done.wait(mutex);
}

// Borrows the directory's names for a read that may run without the lock, which has to be held on
// entry. If no descriptor can be had, nothing is borrowed and `error_` keeps the errno.
RealDisk::Impl::ListingRead::ListingRead(Impl& impl, std::unique_lock<std::mutex>& lock,
                                         DirNode* dir)
    : impl_(impl), lock_(lock), dir_(dir) {
  impl_.WaitWhileRead(dir_);
  const int pinned = impl_.Open(dir_);
  // A descriptor of its own has its own read position, and stays open when CloseLeastUsed closes
  // the pinned one.
  fd_ = pinned < 0 ? -1 : openat(pinned, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  names = std::move(dir_->names);
  dir_->being_read = true;
  impl_.being_read.push_back(dir_);
}

RealDisk::Impl::ListingRead::~ListingRead() {
  if (fd_ < 0) return;
  close(fd_);
  // The names and the marks are shared state, so the lock is taken back before they are restored,
  // and it stays held afterwards.
  if (!lock_.owns_lock()) lock_.lock();
  dir_->names = std::move(names);
  dir_->being_read = false;
  std::erase(impl_.being_read, dir_);
  impl_.read_done.notify_all();
}

// The result belongs to the node and lasts until its names are reset. `*error` is written only
// when null is returned.
DirectoryNames* RealDisk::Impl::Names(DirNode* dir, int* error) {
  WaitWhileRead(dir);
  if (dir->names) return dir->names.get();
  return Reload(dir, error);
}

// Loads into the existing names object when there is one. A failure discards it, so that the next
// Names call tries again instead of using a half-read list.
DirectoryNames* RealDisk::Impl::Reload(DirNode* dir, int* error, ListedStats* stats,
                                       bool stamps_now) {
  WaitWhileRead(dir);
  DropAhead(dir);
  if (!dir->names) dir->names = std::make_unique<DirectoryNames>();
  int fd = Open(dir);
  // Taken at once, since later calls may overwrite errno; it is the reason reported when Open
  // itself failed.
  int host_error = errno;
  if (fd < 0 || !dir->names->Load(fd, &host_error, SIZE_MAX, store.get(), stats, stamps_now)) {
    dir->names.reset();
    *error = host_error == EACCES ? kIoAccessDenied : kIoPathNotFound;
    return nullptr;
  }
  return dir->names.get();
}

// Does nothing without a writable store or a change in the members. If the changes cannot be kept,
// the directory is read again; an error there is ignored, as the names are then null and the next
// use reloads them.
void RealDisk::Impl::KeepNames(DirNode* dir) {
  WaitWhileRead(dir);
  if (!store || !store->writable() || !dir->names || !dir->names->members_changed()) return;
  const int fd = Open(dir);
  if (fd >= 0 && dir->names->KeepChanges(*store, fd)) return;
  int error = kIoOk;
  Reload(dir, &error, nullptr, /*stamps_now=*/true);
}

// Rebuilds the node from `cwd_parts` after a drop cleared it, opening nothing. Null only when no
// drive holds the current directory.
DirNode* RealDisk::Impl::CwdNode() {
  if (cwd_node == nullptr && current_drive != 0) {
    DirNode* dir = Root(current_drive);
    for (const std::string& part : cwd_parts) dir = Child(dir, part);
    cwd_node = dir;
  }
  return cwd_node;
}

DirNode* RealDisk::Impl::Step(DirNode* dir, std::string_view part) {
  if (part.find('\0') != std::string_view::npos) return nullptr;
  int error = kIoOk;
  DirectoryNames* names = Names(dir, &error);
  if (names == nullptr) return nullptr;
  NamedEntry entry;
  if (!names->Find(std::string(part), &entry)) return nullptr;
  const std::string host(entry.host);
  // A directory already pinned is the one the run works in, whatever now holds its name.
  auto pinned = dir->children.find(host);
  if (pinned != dir->children.end() && pinned->second->fd >= 0) {
    // It is open already, so this only renews its use and keeps it from being closed soon.
    Open(pinned->second.get());
    return pinned->second.get();
  }
  EntryKind kind = entry.kind;
  // An unknown kind is let through because Open's O_DIRECTORY settles it.
  if (kind != EntryKind::kDirectory && kind != EntryKind::kUnknown) return nullptr;
  DirNode* child = Child(dir, host);
  if (Open(child) < 0) {
    // A node kept here would go on demanding the old identity; without it, the next step takes
    // whatever directory then has the name.
    DropChild(dir, host);
    return nullptr;
  }
  return child;
}

// Cuts each cursor back to before `node`, or clears it when its base lies at or below the node.
// Step i of a cursor has depth base + 1 + i: with a base at depth 2, a node at depth 4 can only be
// step 1, and one step is then left.
void RealDisk::Impl::Forget(const DirNode* node) {
  for (auto& [thread, cursor] : cursors) {
    if (cursor.base == nullptr) continue;
    if (IsBelow(cursor.base, node)) {
      cursor = WalkCursor();
      continue;
    }
    const size_t level = node->depth, base = cursor.base->depth;
    if (level > base && level - base - 1 < cursor.steps.size() &&
        cursor.steps[level - base - 1].second == node) {
      cursor.steps.resize(level - base - 1);
    }
  }
}

// Compares blocks of 256 bytes first, then single bytes. Two long paths that part at 300 match in
// one block, fail in the second, and the byte loop goes from 256 to 300.
size_t RealDisk::Impl::CommonPrefix(std::string_view a, std::string_view b) {
  const size_t most = std::min(a.size(), b.size());
  constexpr size_t kBlock = 256;
  size_t same = 0;
  while (same + kBlock <= most && std::memcmp(a.data() + same, b.data() + same, kBlock) == 0) {
    same += kBlock;
  }
  while (same < most && a[same] == b[same]) ++same;
  return same;
}

// `*out` and `*at_root` are set only on success. With `open` false the last directory may come
// back without a descriptor.
int RealDisk::Impl::WalkTo(std::string_view path, DirNode** out, bool* at_root, bool open) {
  char drive = current_drive ? current_drive : 'C';
  size_t at = 0;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    drive = path[0] >= 'a' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
    at = 2;
  }
  if (drives.find(drive) == drives.end()) return kIoInvalidDrive;
  const bool from_root = at < path.size() && IsSeparator(path[at]);
  DirNode* base = Root(drive);
  // "C:X" starts at the current directory when C is the current drive, but "D:X" then starts at
  // D's root.
  if (!from_root && drive == current_drive) base = CwdNode();
  DirNode* dir = base;
  WalkCursor& cursor = Cursor();
  if (cursor.base == base) {
    // The components that both paths spell alike, up to a separator in both.
    const size_t same = CommonPrefix(path, cursor.text);
    auto& steps = cursor.steps;
    // Each step holds the offset where its component ends. After "\AB\CD" the ends are 3 and 6;
    // for "\AB\CDE" the common part is 6, so both pass the search, but path[6] is "E" and no
    // separator, so only the first is kept and the walk resumes at 3.
    size_t kept = static_cast<size_t>(
        std::upper_bound(steps.begin(), steps.end(), same,
                         [](size_t value, const auto& step) { return value < step.first; }) -
        steps.begin());
    while (kept > 0 && steps[kept - 1].first < path.size() &&
           !IsSeparator(path[steps[kept - 1].first])) {
      --kept;
    }
    steps.resize(kept);
    if (kept > 0) {
      dir = steps[kept - 1].second;
      at = steps[kept - 1].first;
    }
    if (cursor.text.size() != path.size() || same != path.size()) cursor.text.assign(path);
  } else {
    cursor = WalkCursor();
    cursor.base = base;
    cursor.text.assign(path);
  }
  // Components after a ".." are not kept: their depth no longer tells their step.
  bool keep = true;
  while (at < path.size()) {
    if (IsSeparator(path[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(at, end - at);
    at = end;
    if (part == ".") continue;
    if (part == "..") {
      // At a drive's root ".." stays where it is, so no path leads above the root.
      if (dir->parent != nullptr) dir = dir->parent;
      keep = false;
      continue;
    }
    const size_t had = cursor.steps.size();
    dir = Step(dir, part);
    // The steps that worked stay in the cursor, and the next path that begins alike resumes from
    // them.
    if (dir == nullptr) return kIoPathNotFound;
    // Another thread changed what the cursor went by while this one waited for a listing:
    // the rest of the walk is not kept.
    if (keep && (cursor.base != base || cursor.steps.size() != had)) {
      cursor = WalkCursor();
      keep = false;
    }
    if (keep) cursor.steps.emplace_back(end, dir);
  }
  // A node taken from the cursor may have been closed since, and needs its descriptor back.
  if (open && Open(dir) < 0) return kIoPathNotFound;
  *out = dir;
  *at_root = dir->parent == nullptr;
  return kIoOk;
}

void RealDisk::ForgetDirectories() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  ForgetDirectoriesHeld();
}

// Needs the mutex held. Reads have to end first, as their threads still use the nodes;
// `open_count` is set to 0 by hand because the destructors close without counting. The drives stay
// mapped, so the trees grow again on demand.
void RealDisk::ForgetDirectoriesHeld() {
  impl_->WaitForReadsBelow(nullptr);
  impl_->ForgetAllCursors();
  impl_->listed.clear();
  impl_->roots.clear();
  impl_->dropped.clear();
  impl_->cwd_node = nullptr;
  impl_->open_count = 0;
}


void RealDisk::Impl::KeepNamesUnlocked(DirNode* dir, std::unique_lock<std::mutex>& lock) {
  WaitWhileRead(dir);
  if (!store || !store->writable() || !dir->names || !dir->names->members_changed()) return;
  bool kept = false;
  {
    // Written without the lock, as a listing is read: whoever wants the names meanwhile
    // waits for them.
    ListingRead read(*this, lock, dir);
    if (read.fd() >= 0 && read.names) {
      // This copy keeps the store alive while the lock is released, even if `store` is replaced
      // meanwhile.
      const std::shared_ptr<NameStore> held = store;
      lock.unlock();
      kept = read.names->KeepChanges(*held, read.fd());
    }
  }
  if (!lock.owns_lock()) lock.lock();
  if (kept) return;
  int error = kIoOk;
  // The ListingRead above has ended by now, as it must: Reload waits until nobody reads the
  // directory.
  Reload(dir, &error, nullptr, /*stamps_now=*/true);
}

void RealDisk::DoneWithDirectory(const std::string& directory) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  DirNode* dir = nullptr;
  bool at_root = false;
  // What it knows of the directory goes: no descriptor is needed for that.
  if (impl_->WalkTo(directory, &dir, &at_root, /*open=*/false) != kIoOk) return;
  // A listing still being read there goes back in place first.
  impl_->WaitForReadsBelow(dir);
  impl_->DropListed(dir);
  // The store keeps the directory as the run leaves it (a new register, a file erased), so
  // that the next run finds nothing to write there.
  impl_->KeepNamesUnlocked(dir, lock);
  if (dir->parent == nullptr || Impl::IsBelow(impl_->CwdNode(), dir)) {
    // A root, or what holds the current directory, stays known; its names can go.
    dir->names.reset();
    dir->vacated.clear();
    dir->listing_fresh = false;
    return;
  }
  // Nothing holds the directory or anything below it now: all of it goes.
  DirNode* parent = dir->parent;
  auto it = parent->children.find(dir->host);
  // The lock may have been released during the write, so the entry is looked up afresh and has to
  // be this very node.
  if (it == parent->children.end() || it->second.get() != dir) return;
  // Here the subtree is destroyed at once, unlike in DropChild, so the cursors let go of it first
  // and its descriptors are counted off.
  impl_->Forget(dir);
  impl_->CloseAll(dir);
  parent->children.erase(it);
}

void RealDisk::Impl::DropListed(const DirNode* top) {
  std::erase_if(listed, [&](const Listed& set) { return IsBelow(set.dir, top); });
}

bool RealDisk::Impl::Keeping() const {
  return std::find(keeping.begin(), keeping.end(), std::this_thread::get_id()) != keeping.end();
}
bool RealDisk::GetDirectoryIdentity(const std::string& directory, DirectoryIdentity* identity) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  DirNode* dir = nullptr;
  bool at_root = false;
  if (impl_->WalkTo(directory, &dir, &at_root) != kIoOk) return false;
  *identity = {static_cast<uint64_t>(dir->dev), static_cast<uint64_t>(dir->ino)};
  return true;
}

// Reads nothing itself: it discards what is known, and the next use of the names lists the
// directory. Sub-directories stay pinned, and their own listed sets remain.
void RealDisk::ReadDirectoryAfresh(const std::string& directory) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  DirNode* dir = nullptr;
  bool at_root = false;
  if (impl_->WalkTo(directory, &dir, &at_root) != kIoOk) return;
  impl_->WaitWhileRead(dir);
  impl_->Forget(dir);
  std::erase_if(impl_->listed, [&](const Impl::Listed& set) { return set.dir == dir; });
  Impl::DropAhead(dir);
  dir->names.reset();
  dir->listing_fresh = false;
}

