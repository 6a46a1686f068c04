#ifndef QUILLDEX_DOS_MEMORY_H_
#define QUILLDEX_DOS_MEMORY_H_

#include <cstddef>

/// True when `bytes` more bytes can be had. On the host there is plenty; tests make it fail
/// so that the callers' want-of-memory stops can be seen.
bool MemoryAvailable(size_t bytes);

/// Tests: let the next `checks` calls of MemoryAvailable succeed and every later one fail.
/// A negative count (the default) never fails.
void SetMemoryFailAfter(long checks);

#endif  // QUILLDEX_DOS_MEMORY_H_
