/*
 * Turns a nonzero termination signal into an exception; zero returns normally.
 */
#include "core/termination.h"

#include "process/signals.h"

void StopIfTerminated() {
  if (const int signal = TerminationSignal()) throw RunTerminated{signal};
}
