#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>


namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kEndSignals[] = {SIGABRT, SIGTERM, SIGHUP, SIGQUIT};

// The handler runs here, so that a stack overflow still reaches it; it does the run's whole
// ending (error report, final screen), hence the generous size.
alignas(16) char alternate_stack[256 * 1024];

FatalSignalHandler fatal_handler = nullptr;
volatile sig_atomic_t handling = 0;

bool IsCrashSignal(int signal) {
  for (int s : kCrashSignals) {
    if (s == signal) return true;
  }
  return false;
}

void OnSignal(int signal, siginfo_t* info, void*) {
  if (handling) {
    // A second signal while the first is handled: end at once, by that signal.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    raise(signal);
    _exit(128 + signal);
  }
  handling = 1;
  uintptr_t address = 0;
  if (IsCrashSignal(signal) && info != nullptr) {
    address = reinterpret_cast<uintptr_t>(info->si_addr);
  }
  if (fatal_handler) fatal_handler(signal, address);
  _exit(128 + signal);  // the handler ends the process; this only makes sure
}

void Ignore(int signal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal, &ignore, nullptr);
}

}  // namespace

void InstallSignalHandlers(FatalSignalHandler handler) {
  fatal_handler = handler;
  handling = 0;

  stack_t stack {};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  stack.ss_flags = 0;
  sigaltstack(&stack, nullptr);

  Ignore(SIGINT);
  Ignore(SIGPIPE);

  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  sigemptyset(&action.sa_mask);
  // No signal is held back while the handler runs, so that a second one reaches it at once.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int s : kCrashSignals) sigaction(s, &action, nullptr);
  for (int s : kEndSignals) sigaction(s, &action, nullptr);
}
