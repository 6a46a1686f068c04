#include "run/exit_handler.h"

#include "platform/dos_services.h"
#include "platform/screen.h"

void ExitHandler(int exit_code, FailureLocation) {
  if (exit_code == 0) Dos().screen->WriteLine("Program end...");
}
