#include "run/run_driver.h"

#include <exception>
#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "console/status_screen.h"
#include "core/counters.h"
#include "core/run_context.h"
#include "core/run_events.h"
#include "core/stops.h"
#include "core/termination.h"
#include "outputs/great_register.h"
#include "outputs/news_file.h"
#include "outputs/result_file.h"
#include "disk/disk_interface.h"
#include "disk/host_files.h"
#include "dos/cp437.h"
#include "terminal/dos_services.h"
#include "outside/run_lock.h"
#include "terminal/screen.h"
#include "process/worker_pool.h"
#include "outside/quarantine.h"
#include "outside/site_directory.h"
#include "outside/virus_scanner.h"
#include "dos/dos_names.h"
#include "outputs/web_site.h"
#include "archive_client/archive_helper.h"
#include "trial/spill_file.h"
#include "register/description_sources.h"
#include "register/directory_walk.h"
#include "register/examined_store.h"
#include "register/register_builder.h"
#include "register/scan_backlog.h"
#include "run/command_line.h"
#include "run/exit_handler.h"
#include "run/run_log.h"
#include "run/setup_file.h"

namespace {

/// Thrown when no path was given: the usage text is shown and the run ends with the
/// exit code of a refused command line.
struct NoAreaPath {};

/// The one listener of the run's events: every event goes to the run log, and new files
/// with a description to the news file too (which is open only when the news is on).
class DriverEvents : public RunEvents {
 public:
  DriverEvents(NewsFile* news, RunLog* log, RunCounters* counters, RunRecord* record)
      : news_(news), log_(log), counters_(counters), record_(record) {}
  void Warning(const RunWarning& warning) override {
    ++counters_->warnings;
    if (warning.output_lost) ++counters_->outputs_missing;
    log_->Warning(warning);
    if (record_->warning_lines.size() < kWarningLinesShown) {
      record_->warning_lines.push_back(WarningLine(warning));
    } else {
      ++record_->more_warnings;
    }
  }
  void FileDropped(const std::string& path, int error) override {
    log_->FileDropped(path, error);
  }
  void FileErased(const ErasedFile& file) override { log_->FileErased(file); }
  void FileCleaned(const std::string& path, int64_t lines,
                   const std::vector<std::string>& patterns) override {
    log_->FileCleaned(path, lines, patterns);
  }
  void NewFile(const std::string& own_name, const std::string& path,
               const std::string& entry_line, DescriptionSource source) override {
    if (source != DescriptionSource::kNone) news_->AddEntry(own_name, entry_line);
    if (site) site->NoteNewFile(path);
    log_->NewFile(own_name, path, entry_line, source);
  }
  void FileAdopted(const std::string& path, DescriptionSource source) override {
    log_->FileAdopted(path, source);
  }
  void FileLeftAlone(const std::string& path, LeftAloneReason reason) override {
    log_->FileLeftAlone(path, reason);
  }
  void RegisterComplete(const std::string& directory, uint64_t device,
                        uint64_t inode) override {
    news_->RegisterComplete(directory, device, inode);
  }
  void RegisterInPlace(const std::string& /*directory*/) override { news_->RegisterInPlace(); }
  void RunStopped(const RunStop& stop) override { log_->RunStopped(stop); }
  void RunEndedBySignal(int signal) override { log_->RunEndedBySignal(signal); }

  WebSite* site = nullptr;  // the web site in the making, told of each new file

 private:
  NewsFile* news_;
  RunLog* log_;
  RunCounters* counters_;
  RunRecord* record_;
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

/// Hands each register's bytes to two sinks.
class BothSinks : public RegisterSink {
 public:
  BothSinks(RegisterSink* first, RegisterSink* second) : first_(first), second_(second) {}
  void RegisterBegun(const std::string& directory) override {
    first_->RegisterBegun(directory);
    second_->RegisterBegun(directory);
  }
  void Take(const std::string& bytes) override {
    first_->Take(bytes);
    second_->Take(bytes);
  }
  void RegisterDone() override {
    first_->RegisterDone();
    second_->RegisterDone();
  }

 private:
  RegisterSink* first_;
  RegisterSink* second_;
};

/// What the web site is made with, when --html asks for it: its directory, opened once, the
/// spill file of its search words, and the site itself.
struct SiteWork {
  std::unique_ptr<SiteDirectory> directory;
  std::unique_ptr<SpillFile> spill;
  std::optional<WebSite> site;
};

/// Opens the site's directory and begins the site; a directory that cannot be opened, or
/// one that is the area's main directory, is a warning and no site. A site directory in
/// the area is left out of the walk.
void BeginSite(RunContext& run, const RunOptions& options, SiteWork* work) {
  if (options.html_dir.empty()) return;
  RunWarning warning;
  warning.text = "Web site not written";
  warning.host_path = options.html_dir;
  int error = 0;
  work->directory = OpenSiteDirectory(options.html_dir, &error);
  if (!work->directory) {
    warning.error = error;
    run.events.Warning(warning);
    return;
  }
  std::string dos;
  if (run.disk.HostDirectoryToDos(options.html_dir, &dos)) {
    while (dos.size() > 3 && dos.back() == '\\') dos.pop_back();
    if (DosUpCaseText(dos) == DosUpCaseText(run.settings.area_path)) {
      warning.reason = "it is the area's main directory";
      run.events.Warning(warning);
      work->directory.reset();
      return;
    }
    run.left_out_directory = DosUpCaseText(dos);
  }
  work->spill = SpillFile::Make("", run.disk.HostPathOf(run.disk.CurrentDirectory()));
  work->site.emplace(run, *work->directory, options.html_dir, run.settings.area_path,
                     options.html_files, work->spill.get());
}

/// The run's phases in order; it returns at the ordinary end (the usage text included) and
/// leaves through a stop otherwise.
void RunDriver(const DosServices& host, const std::vector<std::string>& parameters,
               const RunOptions& options, RunSettings* settings, NewsFile* news, RunLog* log,
               DriverEvents& events, RunCounters& counters, std::unique_ptr<RunLocks::Hold>* lock) {
  if (!options.refused_extension.empty()) RefuseParameter(options.refused_extension);
  settings->archive_budget = options.archive_budget;
  settings->write_files_bbs = options.files_bbs;
  settings->write_descript_ion = options.descript_ion;
  ReadCommandLine(parameters, *host.disk, settings);
  const std::vector<std::string>& command_line =
      options.command_line.empty() ? parameters : options.command_line;
  if (settings->area_path.empty()) {
    // Shown because no path was given: the run did not do its work.
    ShowUsage(*host.screen);
    throw NoAreaPath();
  }
  // The log tells of every run past its command line, of one that finds the area busy too
  // (each of its lines is appended whole, so two runs' lines never run into each other).
  log->Start(command_line);
  // One run at a time on the current directory (setup, result and report files) and on the
  // area, taken before anything is written; a second run goes at once.
  if (host.locks != nullptr) {
    LockDirectoryRefusal refusal;
    if (!host.locks->Prepare(&refusal)) {
      // Kept apart from other runs by nothing, as on a file system without locks: anyone
      // who can make the lock directory unusable must not be able to stop the run.
      events.Warning({.text = "Lock directory refused: runs are not kept apart",
                      .host_path = host.locks->directory(),
                      .error = refusal.error,
                      .reason = refusal.reason,
                      .output_lost = false});
    }
    std::string busy;
    *lock = LockDirectoriesNow(*host.locks, *host.disk,
                               {host.disk->CurrentDirectory(), settings->area_path}, &busy);
    if (!*lock) BusyStop(busy);
  }
  // From here on this run is the one at work: what the disk keeps for the next run (the
  // DOS names given) may be written.
  host.disk->RunIsAtWork();
  LabelList labels;
  DriverSetupSteps steps(host, &labels, news);
  host.screen->ClearWindow();
  ReadSetupFile(*host.disk, steps, settings);

  const RunSettings& s = *settings;
  RunContext run{.settings = s,
                 .counters = counters,
                 .disk = *host.disk,
                 .screen = *host.screen,
                 .keyboard = *host.keyboard,
                 .sound = *host.sound,
                 .clock = *host.clock,
                 .events = events};
  std::unique_ptr<WorkerPool> workers;
  // As many threads as the host gives; with none, every step works on this one.
  if (host.threads > 1) {
    workers = std::make_unique<WorkerPool>(host.threads);
    if (workers->size() == 0) workers.reset();
  }
  run.workers = workers.get();
  // Several directories' registers are built at once where the disk allows it, unless the
  // operator is asked (one directory at a time, where the questions come in order). Each
  // builder holds a directory's listing, entries, old register and what it tells until its
  // turn: a few of them are nearly as fast as many, at a fraction of the memory. Twice as
  // many threads: those of builders that wait take no place of the ones at work.
  constexpr unsigned kMostBuilders = 3;
  std::unique_ptr<WorkerPool> builders;
  if (workers != nullptr && host.disk->SafeForThreads() && !s.user_inputs) {
    builders = std::make_unique<WorkerPool>(2 * std::min(host.threads, kMostBuilders),
                                            WorkerPool::kLargeStackBytes);
    if (builders->size() == 0) builders.reset();
  }
  run.builders = builders.get();
  run.archives = host.archives;
  run.locks = host.locks;
  std::unique_ptr<FileQuarantine> quarantine;
  if (!options.quarantine_dir.empty()) {
    if (options.trial_events != nullptr) {
      // A trial run moves nothing: it lists the moves it would make.
      quarantine = std::make_unique<PlannedQuarantine>(options.quarantine_expired);
    } else {
      std::string error;
      quarantine = HostQuarantine::Open(options.quarantine_dir,
                                        host.disk->HostPathOf(s.area_path),
                                        options.quarantine_expired, options.quarantine_days,
                                        time(nullptr), &error);
      if (!quarantine) {
        std::string text;
        Utf8ToCp437("Quarantine not usable: " + error + " - program stoped", &text);
        MessageStop(text);
      }
    }
  }
  run.quarantine = host.quarantine ? host.quarantine : quarantine.get();
  std::unique_ptr<VirusScanner> scanner;
  if (options.scan) scanner = std::make_unique<ClamdScanner>(options.scan_socket);
  run.scanner = host.scanner ? host.scanner : scanner.get();
  ScanBacklog scan_backlog;
  if (run.scanner != nullptr) {
    scan_backlog.Load(*host.disk);
    run.scan_backlog = &scan_backlog;
  }
  // What earlier runs examined and found nothing in is not read again (unless --rescan);
  // a trial run takes it and leaves it as it is. The helper's build counts with or
  // without /D: a run without it keeps what /D found for the next one with it.
  const std::string helper_stamp = run.archives != nullptr ? run.archives->ProgramStamp() : "";
  ExaminedStore examined(*host.disk, ExaminationFingerprint(s, helper_stamp), !options.rescan,
                         options.trial_events == nullptr);
  run.examined = &examined;
  // Its look at a directory's files takes what the directory's listing stat'ed (asked for
  // by the builder a directory at a time), until the run's end.
  struct KeptListed {
    DiskSpeedHints* hints;
    ~KeptListed() {
      if (hints) hints->KeepListedIdentities(false);
    }
  } kept_listed{host.disk->speed_hints()};
  // The disk spreads its searches over the same threads, up to the pool's end.
  struct Lent {
    DiskSpeedHints* hints;
    ~Lent() {
      if (hints) hints->UseWorkers(nullptr);
    }
  } lent{host.disk->speed_hints()};
  if (lent.hints) lent.hints->UseWorkers(workers.get());
  DrawStatusScreen(run.screen, s);
  // The great register is made from the registers as they are written.
  std::optional<GreatRegister> great;
  if (s.make_great) great.emplace(run, s.area_path);
  // The web site too, from the same bytes.
  SiteWork site;
  BeginSite(run, options, &site);
  struct Unhook {
    DriverEvents& events;
    ~Unhook() { events.site = nullptr; }
  } unhook{events};
  RegisterSink* sink = great ? &*great : nullptr;
  std::optional<BothSinks> both;
  if (site.site) {
    events.site = &*site.site;
    if (sink) {
      both.emplace(sink, &*site.site);
      sink = &*both;
    } else {
      sink = &*site.site;
    }
  }
  bool registered_before = false;
  BuildRegister(run, labels, s.area_path, /*is_main=*/true, /*directory_list=*/nullptr, sink,
                &registered_before);
  // A first run over the area writes every register and cleans every text file it cuts:
  // its work is the disk's (creates, renames, each register put in place in its turn), and
  // builders side by side cost it more than they give. It walks one directory at a time.
  if (!registered_before) run.builders = nullptr;
  bool directory_list_made = false;
  // The directory list is this run's work file: a stop before the great register took it
  // (which erases it) leaves none behind.
  struct ListLeft {
    DiskInterface& disk;
    const bool& made;
    ~ListLeft() {
      if (made) disk.Erase(kDirectoryListName);
    }
  } list_left{*host.disk, directory_list_made};
  std::unique_ptr<InputFile> directory_list;
  if (!s.no_subdirs) {
    directory_list_made = WalkSubDirectories(run, labels, s.area_path, sink, &directory_list);
  }
  if (s.labels_loaded) ReleaseLabelList(&labels);
  if (great) great->Finish(directory_list.get());
  directory_list.reset();
  if (site.site) site.site->Finish();
  directory_list_made = false;
  if (run.scan_backlog != nullptr && !scan_backlog.Save(*host.disk)) {
    events.Warning({.text = "The list of files left unscanned was not written",
                    .path = kScanBacklogName,
                    .host_path = host.disk->HostPathOf(kScanBacklogName)});
  }
  if (!examined.Save()) {
    events.Warning({.text = "The store of files examined was not written",
                    .path = kExaminedStoreName,
                    .host_path = host.disk->HostPathOf(kExaminedStoreName),
                    .output_lost = false});
  }
  WriteResultFile(run);
  if (s.news_on) {
    if (const int closed = news->Close(); closed != kIoOk) {
      RunWarning warning;
      warning.text = "The news file was not written whole";
      warning.path = s.area_path + "\\" + s.news_file_name;
      warning.host_path = host.disk->HostPathOf(warning.path);
      warning.error = ErrnoOfResult(closed);
      events.Warning(warning);
    }
  }
  ResetConsole(run.screen);
}

}  // namespace

std::string StopLine(const std::string& text, const StopCause& cause) {
  RunWarning as_warning;
  as_warning.text = text;
  as_warning.path = cause.path;
  as_warning.host_path = cause.host_path;
  as_warning.error = cause.error;
  as_warning.reason = cause.reason;
  return WarningLine(as_warning);
}

std::string WarningLine(const RunWarning& warning) {
  std::string line = "quilldex: " + Cp437ToUtf8(warning.text, /*glyphs=*/true);
  std::string about = Cp437ToUtf8(warning.path, /*glyphs=*/true);
  if (!warning.host_path.empty()) about += (about.empty() ? "" : ", ") + warning.host_path;
  const std::string reason = WarningReason(warning);
  if (!reason.empty()) about += (about.empty() ? "" : ": ") + reason;
  if (!about.empty()) line += " (" + about + ")";
  return line;
}

int RunProgram(const DosServices& host, const std::vector<std::string>& parameters,
               RunRecord* record, const RunOptions& options) {
  *record = RunRecord();
  // The run's lock is held to the very end, the exit handler's work included; so is the
  // news file, open from the setup reading on.
  std::unique_ptr<RunLocks::Hold> lock;
  NewsFile news;
  RunLog log(*host.disk, *host.clock, options.trial_events);
  RunCounters counters;
  DriverEvents events(&news, &log, &counters, record);
  RunEnd end;
  try {
    RunDriver(host, parameters, options, &record->settings, &news, &log, events, counters,
              &lock);
    events.RunEnded();
    if (counters.outputs_missing > 0) end.exit_code = kOutputMissingExitCode;
  } catch (const NoAreaPath&) {
    end.exit_code = kMessageStopExitCode;
    record->stop_line = "quilldex: no area path given; the usage text was shown";
  } catch (RunStop& stop) {
    record->step_code = stop.step_code;
    if (stop.kind != StopKind::kFatal) record->stop_text = stop.text;
    // A fatal stop that named no cause takes the disk's last failure, which led to it.
    if (stop.kind == StopKind::kFatal && stop.cause.path.empty()) {
      const IoError failure = host.disk->LastError();
      if (failure.result != kIoOk) {
        stop.cause = StopCause{.path = failure.path, .host_path = failure.host_path,
                               .error = failure.error};
      }
    }
    if (!stop.cause.path.empty() && stop.cause.host_path.empty()) {
      stop.cause.host_path = host.disk->HostPathOf(stop.cause.path);
    }
    record->stop_line =
        StopLine(stop.kind == StopKind::kFatal ? ErrorText(stop.code) : stop.text, stop.cause);
    events.RunStopped(stop);
    ShowStop(stop, *host.screen, *host.sound);
    end.exit_code = ExitCode(stop);
    end.step_code = stop.step_code;
  } catch (const RunTerminated& terminated) {
    events.RunEndedBySignal(terminated.signal);
    end.exit_code = kRuntimeTerminated;
    record->stop_line = "quilldex: " + SignalEndText(terminated.signal) + " (run-time error 218)";
  } catch (const std::bad_alloc&) {
    end.exit_code = kRuntimeOutOfMemory;
    log.Stopped(end.exit_code, "Not enough memory", 0);
    record->stop_line = "quilldex: Not enough memory (run-time error 203)";
  } catch (const std::exception& error) {
    end.exit_code = kRuntimeUnhandledException;
    log.Stopped(end.exit_code, "An error nobody handled", 0);
    record->stop_line =
        std::string("quilldex: An error nobody handled (run-time error 217: ") + error.what() + ")";
  }
  // A log that cannot be written changes nothing of the run but this line, a warning on
  // standard error and, for a run that ended in order, its exit code.
  if (log.started() && !log.Finish(counters, end.exit_code)) {
    host.screen->WriteLine(std::string("Could not write ") + kRunLogName + " !");
    RunWarning warning;
    warning.text = std::string("Could not write ") + kRunLogName;
    warning.path = host.disk->CurrentDirectory() + "\\" + kRunLogName;
    warning.host_path = host.disk->HostPathOf(warning.path);
    warning.error = log.failure_error();
    events.Warning(warning);
    if (end.exit_code == 0) end.exit_code = kOutputMissingExitCode;
  }
  ExitHandler(host, record->settings, end);
  return end.exit_code;
}
