/*
 * Turns what the host's stat tells of a directory entry into DOS terms: attribute byte, size and
 * last-write time, plus an identity for regular files not reached through a link. The string and
 * view forms of StatEntry end in the C string one. DosTimeOf packs times separately, remembering
 * one hour per thread to spare calendar conversions.
 */
#include "disk/entry_stat.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstring>

#include "disk/host_calls.h"
#include "dos/dos_date.h"

bool StatEntry(int dir_fd, const char* name, EntryStat* out) {
  struct stat st;
  int64_t stamp = 0;
  // On failure `out` keeps its old content.
  if (!StatEntryStamped(dir_fd, name, &st, &stamp)) return false;
  *out = EntryStat();
  out->stamp = stamp;
  out->mtime = st.st_mtime;
  if (S_ISLNK(st.st_mode)) {
    out->link = true;
    struct stat target;
    // Flags of 0 follow the link. The link's own time stays unless the target is a directory or
    // regular file.
    if (fstatat(dir_fd, name, &target, 0) != 0) {
      out->attr = kAttrSystem;  // broken link
    } else if (S_ISDIR(target.st_mode)) {
      // 16 + 4 = 20: the system bit keeps linked directories out of searches for 16 alone, and out
      // of FindSubDirectories' default, which wants exactly 16.
      out->attr = kAttrDirectory | kAttrSystem;
      out->mtime = target.st_mtime;
    } else if (S_ISREG(target.st_mode)) {
      out->attr = kAttrArchive;
      out->size = target.st_size;
      out->mtime = target.st_mtime;
      out->regular = true;
    } else {
      out->attr = kAttrSystem;
    }
  } else if (S_ISDIR(st.st_mode)) {
    out->attr = kAttrDirectory | (ReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
  } else if (S_ISREG(st.st_mode)) {
    out->attr = kAttrArchive | (ReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
    out->size = st.st_size;
    out->regular = true;
    out->identified = true;
    out->identity = IdentityOf(st);
  } else {
    out->attr = kAttrSystem;
  }
  if (IsHiddenName(name)) out->attr |= kAttrHidden;
  return true;
}

bool StatEntry(int dir_fd, const std::string& name, EntryStat* out) {
  return StatEntry(dir_fd, name.c_str(), out);
}

/// StatEntry for a host name held as a view: false, as gone, for one no host name can be.
bool StatEntry(int dir_fd, std::string_view name, EntryStat* out) {
  char spelled[NAME_MAX + 1];
  // An embedded NUL would end the copied name early and stat a different entry.
  if (name.size() > NAME_MAX || name.find('\0') != std::string_view::npos) return false;
  std::memcpy(spelled, name.data(), name.size());
  spelled[name.size()] = '\0';
  return StatEntry(dir_fd, spelled, out);
}

uint32_t DosTimeOf(time_t when) {
  thread_local bool kept = false;
  thread_local time_t kept_start = 0;
  thread_local DosDateTime kept_hour;
  // With kept_start 7200, a time of 9005 lies 1805 seconds in: minute 30, second 5.
  if (kept && when >= kept_start && when - kept_start < 3600) {
    DosDateTime d = kept_hour;
    d.minute = static_cast<int>((when - kept_start) / 60);
    d.second = static_cast<int>((when - kept_start) % 60);
    return PackDosDateTime(d);
  }
  DosDateTime d;
  if (!LocalTimeOf(when, &d)) return PackDosDateTime(DosDateTime());
  if (d.second > 59) {
    // Returned without keeping the hour, since a start worked out from the clipped second would be
    // off.
    d.second = 59;  // a leap second
    return PackDosDateTime(d);
  }
  // The hour is kept when its first and last seconds show it whole on the clock.
  const time_t start = when - d.minute * 60 - d.second;
  const auto shows = [&](time_t moment, int minute, int second) {
    DosDateTime at;
    return LocalTimeOf(moment, &at) && at.year == d.year && at.month == d.month &&
           at.day == d.day && at.hour == d.hour && at.minute == minute && at.second == second;
  };
  // A clock change inside the hour fails a test here, and such times are converted anew each time.
  if (shows(start, 0, 0) && shows(start + 3599, 59, 59)) {
    kept = true;
    kept_start = start;
    kept_hour = d;
  }
  return PackDosDateTime(d);
}

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<int64_t>(st.st_size);
  // Widened before multiplying, so a narrower time_t cannot overflow; 2 s and 5 ns give
  // 2000000005.
  identity.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  identity.read_only = ReadOnlyMode(st.st_mode);
  return identity;
}

