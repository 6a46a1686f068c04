#ifndef QUILLDEX_TESTS_SUPPORT_STOP_OF_H_
#define QUILLDEX_TESTS_SUPPORT_STOP_OF_H_

#include <functional>
#include <optional>

#include "core/stops.h"

/// Runs a piece of code and gives the stop it raised; none when it returned.
std::optional<RunStop> StopOf(const std::function<void()>& step);

/// The exit code of the stop the code raised; -1 when it returned.
int StopCode(const std::function<void()>& step);

#endif  // QUILLDEX_TESTS_SUPPORT_STOP_OF_H_
