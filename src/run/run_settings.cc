/*
 * Holds the one settings object and the one counters object, handed out by reference and reset in
 * place.
 */
#include "run/run_settings.h"

namespace {
RunSettings settings;
RunCounters counters;
}  // namespace

const char* ListModeText(ListMode mode) { return mode == ListMode::kBin ? "BIN" : "ASC"; }

RunSettings& Settings() { return settings; }
RunCounters& Counters() { return counters; }

void ResetRunState() {
  settings = RunSettings();
  counters = RunCounters();
}
