#include <sys/stat.h>

#include <errno.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "disk/entry_stat.h"
#include "disk/pinned_directory.h"
#include "disk/real_disk.h"
#include "disk/real_disk_impl.h"
#include "dos/dos_names.h"
#include "dos/dos_path.h"
#include "process/worker_pool.h"

// Directory searches: the entries of a directory that a DOS mask and attribute set select,
// their stats spread over the lent threads, and the sub-directories that the walk takes.

int RealDisk::FindEntries(const std::string& mask, uint8_t attr_set,
                          std::vector<SearchRec>* entries) {
  entries->clear();
  struct Collect : EntryVisitor {
    std::vector<SearchRec>* entries;
    void Expect(size_t count) override { entries->reserve(count); }
    void Take(SearchRec& entry) override { entries->push_back(std::move(entry)); }
  } collect;
  collect.entries = entries;
  return VisitEntries(mask, attr_set, collect);
}

int RealDisk::VisitEntries(const std::string& mask, uint8_t attr_set, EntryVisitor& visitor) {
  std::string directory, pattern;
  SplitLastComponent(mask, &directory, &pattern);
  std::unique_lock<std::mutex> lock(impl_->mutex);
  DirNode* dir = nullptr;
  bool at_root = false;
  int result = impl_->WalkTo(directory, &dir, &at_root);
  if (result != kIoOk) return result;
  if (pattern.empty() || pattern.find('\0') != std::string::npos) return kIoNoMoreFiles;

  // The dots, which go in name order among the rest.
  std::vector<SearchRec> dots;
  const auto find_dots = [&](int fd) {
    if ((attr_set & kAttrDirectory) && !at_root) {
      for (const char* dot : {".", ".."}) {
        struct stat st;
        if (MatchesDosMask(dot, pattern) && fstatat(fd, dot, &st, 0) == 0) {
          dots.push_back(SearchRec{dot, kAttrDirectory, DosTimeOf(st.st_mtime), 0});
        }
      }
    }
  };
  size_t next_dot = 0;
  size_t taken = 0;
  const auto take = [&](SearchRec&& rec) {
    while (next_dot < dots.size() && dots[next_dot].name < rec.name) {
      visitor.Take(dots[next_dot++]);
      ++taken;
    }
    visitor.Take(rec);
    ++taken;
  };
  const auto finish = [&] {
    for (; next_dot < dots.size(); ++next_dot, ++taken) visitor.Take(dots[next_dot]);
    return taken == 0 ? kIoNoMoreFiles : kIoOk;
  };

  if (!HasWildcards(pattern)) {
    // One name: looked up and stat'ed with the lock held.
    DirectoryNames* names = impl_->Names(dir, &result);
    if (names == nullptr) return result;
    const int fd = impl_->Open(dir);  // the names may have been waited for
    if (fd < 0) return kIoPathNotFound;
    find_dots(fd);
    visitor.Expect(1 + dots.size());
    NamedEntry entry;
    if (names->Find(pattern, &entry)) {
      const std::string dos(entry.dos), host(entry.host);
      EntryStat st;
      if (!StatEntry(fd, host, &st)) {
        names->Remove(host);  // gone behind this layer's back
      } else if (Wanted(st.attr, attr_set)) {
        take(SearchRec{dos, st.attr, DosTimeOf(st.mtime), st.size});
      }
    }
    return finish();
  }

  // A wildcard search reads the directory again, so that it sees every change: the listing
  // read ahead, when this layer changed nothing there since it was started. The reading,
  // the stats and the visitor go without the lock, through a descriptor of the search's own;
  // the directory's names are the search's meanwhile.
  const bool matches_all = pattern == "*.*";
  impl_->WaitWhileRead(dir);
  std::shared_ptr<ListingAhead> ahead = Impl::TakeAhead(dir);
  Impl::ListingRead read(*impl_, lock, dir);
  if (read.fd() < 0) return read.error() == EACCES ? kIoAccessDenied : kIoPathNotFound;
  const int fd = read.fd();
  WorkerPool* const workers = impl_->workers;
  const std::shared_ptr<NameStore> store = impl_->store;
  const bool keep = impl_->Keeping();
  std::erase_if(impl_->listed, [&](const Impl::Listed& set) { return set.dir == dir; });
  Impl::Listed kept;
  lock.unlock();

  find_dots(fd);
  if (ahead) ahead = Impl::AwaitAhead(std::move(ahead));
  // A search of every name stats each entry as the listing is read (so that the store takes
  // its stamps from there), up to the size a listing read ahead has; the rest a window at a
  // time.
  ListedStats read_now;
  const ListedStats* listed = nullptr;
  std::vector<uint32_t> dos_order;  // the listing read ahead in DOS name order, if not its own
  if (ahead) {
    dos_order = std::move(ahead->dos_order);
    read.names = std::move(ahead->names);
    listed = &ahead->listed;
  } else {
    read_now.directories = (attr_set & kAttrDirectory) != 0;
    read_now.most = ListingAhead::kMostEntries;
    read_now.workers = workers;
    // Without them (a bigger directory, a narrower mask), the store's stamps are read now;
    // for a bigger directory, from the stats below.
    if (!read.names) read.names = std::make_unique<DirectoryNames>();
    int host_error = 0;
    if (!read.names->Load(fd, &host_error, SIZE_MAX, store.get(),
                          matches_all ? &read_now : nullptr, /*stamps_now=*/!matches_all)) {
      read.names.reset();
      return host_error == EACCES ? kIoAccessDenied : kIoPathNotFound;
    }
    if (read_now.Taken(read.names->size())) listed = &read_now;
  }
  DirectoryNames* const names = read.names.get();
  // The walk goes on to the next sub-directories of the parent: their listings are read,
  // while this one's entries go to the visitor.
  if (dir->parent != nullptr) {
    lock.lock();
    if (dir->walk_position != SIZE_MAX) {
      impl_->ListAhead(dir->parent, dir->walk_position + 1 + Impl::kListingsAhead);
    }
    lock.unlock();
  }
  // The matches are put in name order before the stats, by index; an entry found gone is
  // forgotten only after the loop.
  std::vector<uint32_t> matches;
  matches.reserve(names->size());
  const auto consider = [&](uint32_t i, const NamedEntry& entry) {
    if (SurelyUnwanted(entry.host, entry.kind, attr_set)) return;
    if (matches_all || MatchesDosMask(std::string(entry.dos), pattern)) matches.push_back(i);
  };
  if (!dos_order.empty() && dos_order.size() == names->size()) {
    // Put in DOS name order on the thread that read the listing ahead.
    for (const uint32_t i : dos_order) consider(i, names->At(i));
  } else {
    names->ForEach(consider);
    // In host name order already, which mostly is DOS name order too.
    const auto by_dos = [&](uint32_t a, uint32_t b) {
      return names->At(a).dos < names->At(b).dos;
    };
    if (!std::is_sorted(matches.begin(), matches.end(), by_dos)) {
      std::sort(matches.begin(), matches.end(), by_dos);
    }
  }
  visitor.Expect(matches.size() + dots.size());
  // The stats, the bulk of a search, go a window at a time over the lent threads; the
  // entries then go to the visitor in order.
  constexpr size_t kStatWindow = 16384;
  constexpr size_t kStatPiece = 64;
  std::vector<EntryStat> stats(listed ? 0 : std::min(matches.size(), kStatWindow));
  std::vector<uint8_t> found(stats.size());
  // The stamps the store still wants, by the names' index (nothing changed since).
  std::vector<int64_t> stamps(names->stamps_wanted() ? names->size() : 0);
  std::vector<std::string> gone;
  for (size_t from = 0; from < matches.size(); from += kStatWindow) {
    const size_t to = std::min(matches.size(), from + kStatWindow);
    if (!listed) {
      ForEachPiece(workers, to - from, kStatPiece, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
          found[k] = StatEntry(fd, names->At(matches[from + k]).host, &stats[k]);
        }
      });
    }
    for (size_t k = 0; k < to - from; ++k) {
      const uint32_t i = matches[from + k];
      // Stat'ed with the listing by the names' index (nothing was added since), else just
      // now.
      const NamedEntry entry = names->At(i);
      bool present = listed ? listed->state[i] == ListedStats::kStated : found[k] != 0;
      const EntryStat* st = listed ? &listed->stats[i] : &stats[k];
      EntryStat late;  // a directory the listing's stats left out
      if (listed && listed->state[i] == ListedStats::kNotStated) {
        present = StatEntry(fd, entry.host, &late);
        st = &late;
      }
      if (present && !stamps.empty()) stamps[i] = st->stamp;
      if (!present) {
        gone.emplace_back(entry.host);
      } else if (Wanted(st->attr, attr_set)) {
        if (keep && st->identified) kept.identities.emplace(std::string(entry.dos), st->identity);
        take(SearchRec{std::string(entry.dos), st->attr, DosTimeOf(st->mtime), st->size});
      }
    }
  }
  if (!stamps.empty() && store) names->KeepChanges(*store, fd, &stamps);
  const int outcome = finish();
  for (const std::string& host : gone) names->Remove(host);  // gone behind this layer's back

  lock.lock();
  dir->listing_fresh = true;
  if (keep) {
    kept.dir = dir;
    kept.path = DosUpCaseText(directory);
    kept.by = std::this_thread::get_id();
    std::erase_if(impl_->listed, [&](const Impl::Listed& set) { return set.dir == dir; });
    if (impl_->listed.size() >= Impl::kMostListed) impl_->listed.erase(impl_->listed.begin());
    impl_->listed.push_back(std::move(kept));
  }
  return outcome;  // the names go back in place with `read`
}

bool RealDisk::HasEntry(const std::string& mask, uint8_t attr_set) {
  std::string directory, pattern;
  SplitLastComponent(mask, &directory, &pattern);
  // Every DOS name matches "*.*": any entry of a wanted kind answers, and the directory is
  // read only up to the first one, with no names given.
  if (pattern != "*.*") return HasFoundEntry(*this, mask, attr_set);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  DirNode* dir = nullptr;
  bool at_root = false;
  if (impl_->WalkTo(directory, &dir, &at_root) != kIoOk) return false;
  const int fd = dir->fd;
  bool found = false;
  if ((attr_set & kAttrDirectory) && !at_root) {
    // The dots, as a search gives them, once the directory shows it can be read.
    struct stat st;
    for (const char* dot : {".", ".."}) {
      if (MatchesDosMask(dot, pattern) && fstatat(fd, dot, &st, 0) == 0) found = true;
    }
  }
  int error = 0;
  const bool listed = ListDirectory(
      fd,
      [&](const char* name, EntryKind kind) {
        if (found) return false;
        if (SurelyUnwanted(name, kind, attr_set)) return true;
        EntryStat st;
        found = StatEntry(fd, name, &st) && Wanted(st.attr, attr_set);
        return !found;
      },
      &error);
  return listed && found;
}

int RealDisk::FindSubDirectories(const std::string& directory,
                                 std::vector<std::string>* names) {
  names->clear();
  std::unique_lock<std::mutex> lock(impl_->mutex);
  DirNode* dir = nullptr;
  bool at_root = false;
  int result = impl_->WalkTo(directory, &dir, &at_root);
  if (result != kIoOk) return result;
  // The directory is read again, as by a wildcard search, so that every change is seen;
  // but a walk reads each directory once: right after a wildcard search of its files, the
  // sub-directories come from that listing (one made meanwhile waits for the next run).
  // Read again without the lock, as a search reads it.
  impl_->WaitWhileRead(dir);
  if (!dir->listing_fresh || !dir->names) {
    Impl::DropAhead(dir);
    Impl::ListingRead read(*impl_, lock, dir);
    if (read.fd() < 0) return kIoPathNotFound;
    const std::shared_ptr<NameStore> store = impl_->store;
    lock.unlock();
    if (!read.names) read.names = std::make_unique<DirectoryNames>();
    int host_error = 0;
    if (!read.names->Load(read.fd(), &host_error, SIZE_MAX, store.get())) {
      read.names.reset();
      result = host_error == EACCES ? kIoAccessDenied : kIoPathNotFound;
    }
  }
  // The lock is held again.
  dir->listing_fresh = false;
  DirectoryNames* listed = dir->names.get();
  if (listed == nullptr) return result;
  // A plain sub-directory is a writable directory without a hidden name. Only entries that
  // the listing shows as directories, or does not type, can be one: a link to a directory
  // is a system entry, and anything else no directory at all. Each one is pinned now, so
  // that the walk works in the directory listed here even when a link takes its name later.
  std::vector<std::pair<std::string, std::string>> candidates;
  listed->ForEach([&](uint32_t, const NamedEntry& entry) {
    if (IsHiddenName(std::string(entry.host))) return;
    if (entry.kind == EntryKind::kDirectory || entry.kind == EntryKind::kUnknown) {
      candidates.emplace_back(entry.dos, entry.host);
    }
  });
  std::vector<std::string> gone;
  std::vector<std::pair<std::string, std::string>> plain;  // DOS and host names
  for (auto& [dos, host] : candidates) {
    DirNode* child = impl_->Child(dir, host);
    const int fd = impl_->Open(child);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (errno == ENOENT) gone.push_back(host);  // gone behind this layer's back
      impl_->DropChild(dir, host);
      continue;
    }
    // The names store is the run's own, also in a current directory inside the area.
    if (impl_->store && impl_->store->Is(st.st_dev, st.st_ino)) continue;
    if (!ReadOnlyMode(st.st_mode)) plain.emplace_back(std::move(dos), std::move(host));
  }
  for (const std::string& host : gone) listed->Remove(host);
  std::sort(plain.begin(), plain.end());
  // The walk takes them in this order: the first ones have their listings read ahead.
  dir->walk_order.clear();
  dir->ahead_upto = 0;
  for (auto& [dos, host] : plain) {
    names->push_back(std::move(dos));
    if (auto it = dir->children.find(host); it != dir->children.end()) {
      it->second->walk_position = dir->walk_order.size();
    }
    dir->walk_order.push_back(std::move(host));
  }
  impl_->ListAhead(dir, Impl::kListingsAhead);
  return kIoOk;
}

int RealDisk::VisitHostNames(
    const std::string& directory,
    const std::function<void(std::string_view dos, std::string_view host, bool may_be_directory)>& each) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  DirNode* dir = nullptr;
  bool at_root = false;
  int result = impl_->WalkTo(directory, &dir, &at_root);
  if (result != kIoOk) return result;
  DirectoryNames* names = impl_->Names(dir, &result);
  if (names == nullptr) return result;
  names->ForEach([&](uint32_t, const NamedEntry& entry) {
    each(entry.dos, entry.host,
         entry.kind == EntryKind::kDirectory || entry.kind == EntryKind::kUnknown);
  });
  return kIoOk;
}
