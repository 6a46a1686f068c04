/*
 * Names the list mode in three letters; anything but kBin reads ASC.
 */
#include "core/settings.h"

const char* ListModeText(ListMode mode) { return mode == ListMode::kBin ? "BIN" : "ASC"; }
