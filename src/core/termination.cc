/*
 * Turns a termination signal that has come into an exception at the caller's safe point; zero
 * means none came.
 */
#include "core/termination.h"

#include "platform/signals.h"

void StopIfTerminated() {
  if (const int signal = TerminationSignal()) throw RunTerminated{signal};
}
