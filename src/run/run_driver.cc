#include "run/run_driver.h"

#include <exception>
#include <new>

#include "console/date_texts.h"
#include "console/status_screen.h"
#include "outputs/great_register.h"
#include "outputs/news_file.h"
#include "outputs/result_file.h"
#include "register/cleaning_rules.h"
#include "register/description_sources.h"
#include "register/directory_walk.h"
#include "register/register_builder.h"
#include "run/command_line.h"
#include "run/exit_handler.h"
#include "run/run_settings.h"
#include "run/setup_file.h"
#include "run/stops.h"

void RunDriver() {
  RunSettings& settings = Settings();
  ReadCommandLine();
  if (settings.AreaPath.empty()) ShowUsage();
  ReadSetupFile();
  DrawStatusScreen();
  // A temporary copy left by a run that ended in the middle of a rewrite holds a file of
  // the area; until it is put back, a register written now could list that file wrongly.
  if (FileExists(kTempFileName)) FatalError(4);
  BuildRegister(settings.AreaPath, settings.Mode, /*is_main=*/true);
  if (!settings.NoSubdirs) WalkSubDirectories(settings.AreaPath, settings.Mode);
  if (settings.LabelsLoaded) ReleaseLabelList();
  if (settings.MakeGreat) WriteGreatRegister(settings.AreaPath, settings.Mode);
  WriteResultFile();
  if (settings.NewsOn) CloseNewsFile();
  ResetConsole();
  throw RunStop{0};
}

int RunProgram() {
  int exit_code = 0;
  try {
    RunDriver();
  } catch (const RunStop& stop) {
    exit_code = stop.exit_code;
  } catch (const std::bad_alloc&) {
    exit_code = kRuntimeOutOfMemory;
  } catch (const std::exception&) {
    exit_code = kRuntimeUnhandledException;
  }
  ExitHandler(exit_code, FailureLocation{});
  return exit_code;
}
