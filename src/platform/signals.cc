#include "platform/signals.h"

void InstallSignalHandlers(FatalSignalHandler) {}
