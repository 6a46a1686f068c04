#include "dos/dos_path.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return false;
  char c = path[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

DosPath ParseDosPath(const std::string& path, char current_drive) {
  DosPath result;
  result.drive = current_drive;
  size_t i = 0;
  if (HasDrive(path)) {
    char c = path[0];
    result.drive = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    i = 2;
  }
  if (i < path.size() && IsSeparator(path[i])) result.from_root = true;
  std::string part;
  for (; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (!part.empty() && part != ".") result.parts.push_back(part);
      part.clear();
    } else {
      part.push_back(path[i]);
    }
  }
  return result;
}

void SplitLastComponent(const std::string& path, std::string* directory, std::string* name) {
  size_t prefix = HasDrive(path) ? 2 : 0;
  size_t last = path.find_last_of("\\/");
  if (last == std::string::npos || last < prefix) {
    *directory = path.substr(0, prefix);
    *name = path.substr(prefix);
    return;
  }
  // Keep the separator when it is the root's.
  *directory = path.substr(0, last == prefix ? last + 1 : last);
  *name = path.substr(last + 1);
}
