#include "process/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

// The crash handler runs here, so that a stack overflow still reaches it.
alignas(16) char alternate_stack[64 * 1024];

CrashSignalHandler crash_handler = nullptr;
volatile sig_atomic_t handling_crash = 0;
volatile sig_atomic_t termination_signal = 0;

void OnCrash(int signal, siginfo_t* info, void*) {
  if (handling_crash) {
    // A second crash while the first is handled: end at once, by that signal.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    raise(signal);
    _exit(128 + signal);
  }
  handling_crash = 1;
  uintptr_t address = 0;
  if (signal != SIGABRT && info != nullptr) address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (crash_handler) crash_handler(signal, address);
  _exit(128 + signal);  // the handler ends the process; this only makes sure
}

void OnTermination(int signal) {
  if (termination_signal == 0) termination_signal = signal;
}

void Ignore(int signal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal, &ignore, nullptr);
}

}  // namespace

void InstallSignalHandlers(CrashSignalHandler handler) {
  // A termination asked for before (the handlers may be installed twice, the first time
  // before the program's own start) is kept.
  crash_handler = handler;
  handling_crash = 0;

  stack_t stack {};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  stack.ss_flags = 0;
  sigaltstack(&stack, nullptr);

  Ignore(SIGINT);
  Ignore(SIGPIPE);

  struct sigaction crash {};
  crash.sa_sigaction = OnCrash;
  sigemptyset(&crash.sa_mask);
  // No signal is held back while the handler runs, so that a second one reaches it at once.
  crash.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int s : kCrashSignals) sigaction(s, &crash, nullptr);

  // Without SA_RESTART: a wait for a key or for input is broken off, so that the run sees
  // the request at once.
  struct sigaction end {};
  end.sa_handler = OnTermination;
  sigemptyset(&end.sa_mask);
  end.sa_flags = 0;
  for (int s : kEndSignals) sigaction(s, &end, nullptr);
}

int TerminationSignal() { return termination_signal; }

void ClearTerminationSignal() { termination_signal = 0; }

bool WriteFileFromSignal(const char* name, const char* bytes, size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return close(fd) == 0 && size == 0;
}
