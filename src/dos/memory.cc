/*
 * Answers memory checks from a countdown that tests set, whatever size is asked.
 */
#include "dos/memory.h"

namespace {
long fail_after = -1;
}

bool MemoryAvailable(size_t) {
  if (fail_after < 0) return true;
  if (fail_after == 0) return false;
  --fail_after;
  return true;
}

void SetMemoryFailAfter(long checks) { fail_after = checks; }
