/*
 * Turns a RunStop thrown by a step into a value; other exceptions pass through to the caller.
 */
#include "support/stop_of.h"

std::optional<RunStop> StopOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunStop& stop) {
    return stop;
  }
  return std::nullopt;
}

int StopCode(const std::function<void()>& step) {
  std::optional<RunStop> stop = StopOf(step);
  return stop ? ExitCode(*stop) : -1;
}
