#ifndef QUILLDEX_CORE_TERMINATION_H_
#define QUILLDEX_CORE_TERMINATION_H_

/// Thrown at a safe point once SIGTERM, SIGHUP or SIGQUIT asked the run to end. Like a stop,
/// it unwinds the run, closing and dropping what is half done on the way, to the top of the
/// program, which ends through the exit handler with kRuntimeTerminated.
struct RunTerminated {
  int signal = 0;
};

/// Throws RunTerminated when a termination signal has come. The run calls it at its safe
/// points: between files and directories, in key waits and in long reads and copies.
void StopIfTerminated();

#endif  // QUILLDEX_CORE_TERMINATION_H_
