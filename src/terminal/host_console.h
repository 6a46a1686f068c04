#ifndef QUILLDEX_TERMINAL_HOST_CONSOLE_H_
#define QUILLDEX_TERMINAL_HOST_CONSOLE_H_

#include <memory>

struct DosServices;

/// Connects the run's screen, keyboard and sound to the process's standard streams: live in
/// a terminal, or silent with the final screen dumped at the end (batch).
class HostConsole {
 public:
  HostConsole();
  /// Restores the terminal if Finish has not run.
  ~HostConsole();

  /// Puts its screen, keyboard and sound into the services.
  void Install(DosServices* services);

  /// The end of the run. On a terminal: shows the final screen, leaves the cursor where the
  /// program left it and restores the terminal. Otherwise: writes the final-screen dump to
  /// standard output. Runs once.
  void Finish();

  /// The end after a crash, with async-signal-safe calls only: on a terminal, resets the
  /// colours, shows the cursor on a new line and restores the terminal's modes; the screen is
  /// not drawn again and no dump is written. Does nothing once Finish has run.
  void FinishAfterCrash();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#endif  // QUILLDEX_TERMINAL_HOST_CONSOLE_H_
