#include "terminal/terminal_capabilities.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

// The terminal database's header defines names as macros; it is kept to this file alone.
#include <term.h>

namespace {

/// True when the capability `name` is a string the terminal has.
bool HasString(const char* name) {
  // The database's functions take non-const names in older headers.
  char capability[16];
  std::strncpy(capability, name, sizeof capability - 1);
  capability[sizeof capability - 1] = '\0';
  const char* value = tigetstr(capability);
  return value != nullptr && value != reinterpret_cast<char*>(-1) && *value != '\0';
}

}  // namespace

bool TerminalCanDrawScreen(int fd) {
  if (!isatty(fd)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  int error = 0;
  if (setupterm(term, fd, &error) != 0) return false;  // 0 is the database's OK
  const bool can = HasString("cup") && HasString("clear") &&
                   (HasString("setaf") || HasString("setf"));
  del_curterm(cur_term);
  cur_term = nullptr;
  return can;
}
