#ifndef QUILLDEX_REGISTER_WORK_LOCK_H_
#define QUILLDEX_REGISTER_WORK_LOCK_H_

#include <memory>
#include <string>

#include "outside/run_lock.h"

struct RunContext;

/// Locks the sub-directory `directory` for the work about to be done there, for as long as
/// `*hold` lives, waiting up to the run's lock wait while another run holds it (a run over an
/// inner or outer area). False when it is still held then: a warning (an output lost) tells
/// that the directory is left out. Without the run's locks there is nothing to take.
bool LockWorkDirectory(RunContext& run, const std::string& directory,
                       std::unique_ptr<RunLocks::Hold>* hold);

#endif  // QUILLDEX_REGISTER_WORK_LOCK_H_
