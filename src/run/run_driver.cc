#include "run/run_driver.h"

#include <exception>
#include <new>
#include <optional>

#include "console/status_screen.h"
#include "core/counters.h"
#include "core/run_context.h"
#include "core/run_events.h"
#include "core/stops.h"
#include "outputs/great_register.h"
#include "outputs/news_file.h"
#include "outputs/result_file.h"
#include "platform/dos_services.h"
#include "platform/file_exists.h"
#include "platform/screen.h"
#include "register/cleaning_rules.h"
#include "register/description_sources.h"
#include "register/directory_walk.h"
#include "register/register_builder.h"
#include "run/command_line.h"
#include "run/exit_handler.h"
#include "run/setup_file.h"

namespace {

/// The one listener of the run's events: new files go to the news file (which is open only
/// when the news is on).
class DriverEvents : public RunEvents {
 public:
  explicit DriverEvents(NewsFile* news) : news_(news) {}
  void NewFile(const std::string& own_name, const std::string& /*path*/,
               const std::string& entry_line) override {
    news_->AddEntry(own_name, entry_line);
  }

 private:
  NewsFile* news_;
};

/// What the setup reading sets off: the label file goes into the run's label list, the news
/// file is prepared.
class DriverSetupSteps : public SetupSteps {
 public:
  DriverSetupSteps(const DosServices& host, LabelList* labels, NewsFile* news)
      : host_(host), labels_(labels), news_(news) {}
  void LoadLabelFile(const std::string& path) override {
    ::LoadLabelFile(*host_.disk, path, labels_);
  }
  void PrepareNewsFile(const RunSettings& settings) override {
    news_->Prepare(*host_.disk, *host_.clock, settings);
  }

 private:
  const DosServices& host_;
  LabelList* labels_;
  NewsFile* news_;
};

/// The run's phases in order; it returns at the ordinary end (the usage text included) and
/// leaves through a stop otherwise.
void RunDriver(const DosServices& host, const std::vector<std::string>& parameters,
               RunSettings* settings, NewsFile* news, RunEvents& events) {
  ReadCommandLine(parameters, *host.disk, settings);
  if (settings->area_path.empty()) {
    ShowUsage(*host.screen);
    return;
  }
  LabelList labels;
  DriverSetupSteps steps(host, &labels, news);
  host.screen->ClearWindow();
  ReadSetupFile(*host.disk, steps, settings);

  const RunSettings& s = *settings;
  RunCounters counters;
  RunContext run{s,           counters,       *host.disk,  *host.screen,
                 *host.keyboard, *host.sound, *host.clock, events};
  DrawStatusScreen(run.screen, s);
  // A temporary copy left by a run that ended in the middle of a rewrite holds a file of
  // the area; until it is put back, a register written now could list that file wrongly.
  if (FileExists(run.disk, kTempFileName)) FatalError(FatalCode::kTempFile);
  // The great register is made from the registers as they are written.
  std::optional<GreatRegister> great;
  if (s.make_great) great.emplace(run, s.area_path);
  RegisterSink* const sink = great ? &*great : nullptr;
  BuildRegister(run, labels, s.area_path, /*is_main=*/true, /*directory_list=*/nullptr, sink);
  bool directory_list_made = false;
  if (!s.no_subdirs) directory_list_made = WalkSubDirectories(run, labels, s.area_path, sink);
  if (s.labels_loaded) ReleaseLabelList(&labels);
  if (great) great->Finish(directory_list_made);
  WriteResultFile(run);
  if (s.news_on) news->Close();
  ResetConsole(run.screen);
}

}  // namespace

int RunProgram(const DosServices& host, const std::vector<std::string>& parameters,
               RunRecord* record) {
  *record = RunRecord();
  // The news file stays open from the setup reading to the end of the run, the exit
  // handler's work included.
  NewsFile news;
  DriverEvents events(&news);
  RunEnd end;
  try {
    RunDriver(host, parameters, &record->settings, &news, events);
    events.RunEnded();
  } catch (const RunStop& stop) {
    record->step_code = stop.step_code;
    events.RunStopped(stop);
    ShowStop(stop, *host.screen, *host.sound);
    end.exit_code = ExitCode(stop);
    end.step_code = stop.step_code;
  } catch (const std::bad_alloc&) {
    end.exit_code = kRuntimeOutOfMemory;
  } catch (const std::exception&) {
    end.exit_code = kRuntimeUnhandledException;
  }
  ExitHandler(host, record->settings, end);
  return end.exit_code;
}
