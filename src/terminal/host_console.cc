/*
 * Joins an in-memory screen, a keyboard and a sound to standard input and output. The two streams
 * are judged apart, so piped keys can go with a live display, or a terminal keyboard with batch
 * output. With a live display, the renderer observes the screen, and the keyboard and sound get
 * callbacks into it; without one, the screen gathers the output until Finish dumps it. Whichever
 * ending runs first sets the flag that makes the other do nothing.
 */
#include "terminal/host_console.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "terminal/dos_services.h"
#include "terminal/keyboard.h"
#include "terminal/pipe_keyboard.h"
#include "terminal/screen.h"
#include "terminal/sound.h"
#include "terminal/terminal_capabilities.h"
#include "terminal/terminal_keyboard.h"
#include "terminal/terminal_renderer.h"
#include "terminal/terminal_sound.h"

namespace {

/// Writes all bytes to standard output with write(2), so that it also works in a signal
/// handler. Output that cannot be written is dropped.
void WriteOut(const char* data, size_t size) {
  // A short write goes on from its first unwritten byte. When a non-blocking output is full, each
  // wait for room lasts at most 1000 ms, after which the rest is dropped.
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

TerminalSize StdoutSize() {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    return TerminalSize{};
  }
  return TerminalSize{ws.ws_col, ws.ws_row};
}

int64_t MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // For example, 2 s and 345678901 ns give 2345; the fraction of a millisecond is cut off.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

struct HostConsole::Impl {
  Impl();

  // The order matters: members are destroyed from last to first, so the keyboard and sound, whose
  // callbacks point at the renderer, go before it, and the renderer goes before the screen it was
  // given.
  Screen screen;
  std::unique_ptr<TerminalRenderer> renderer;  // only when standard output is a terminal
  std::unique_ptr<Keyboard> keyboard;
  TerminalKeyboard* terminal_keyboard = nullptr;  // the keyboard, when it is a terminal
  std::unique_ptr<Sound> sound;
  volatile sig_atomic_t finished = 0;
};

HostConsole::Impl::Impl() {
  std::function<void()> bring_up_to_date;
  if (TerminalCanDrawScreen(STDOUT_FILENO)) {
    renderer = std::make_unique<TerminalRenderer>(&screen, WriteOut, StdoutSize, MonotonicMs);
    screen.SetObserver(renderer.get());
    TerminalRenderer* shown = renderer.get();
    bring_up_to_date = [shown] { shown->Flush(); };
    sound = std::make_unique<TerminalSound>([shown] { shown->OnBell(); }, bring_up_to_date);
  } else {
    sound = std::make_unique<SilentSound>();
  }
  if (isatty(STDIN_FILENO)) {
    auto terminal = std::make_unique<TerminalKeyboard>(STDIN_FILENO, bring_up_to_date);
    terminal_keyboard = terminal.get();
    keyboard = std::move(terminal);
  } else {
    keyboard = std::make_unique<PipeKeyboard>(STDIN_FILENO, bring_up_to_date);
  }
}

HostConsole::HostConsole() : impl_(new Impl) {}

HostConsole::~HostConsole() {
  if (impl_->terminal_keyboard) impl_->terminal_keyboard->RestoreMode();
}

void HostConsole::Install(DosServices* services) {
  services->screen = &impl_->screen;
  services->keyboard = impl_->keyboard.get();
  services->sound = impl_->sound.get();
  if (impl_->terminal_keyboard) impl_->terminal_keyboard->EnterRawMode();
}

void HostConsole::Finish() {
  if (impl_->finished) return;
  // Set before any output, so that a handler interrupting the work below finds the flag and writes
  // nothing into it.
  impl_->finished = 1;
  if (impl_->renderer) {
    impl_->renderer->Finish();
  } else {
    std::string dump = impl_->screen.Dump();
    WriteOut(dump.data(), dump.size());
  }
  if (impl_->terminal_keyboard) impl_->terminal_keyboard->RestoreMode();
}

void HostConsole::FinishAfterCrash() {
  if (impl_->finished) return;
  impl_->finished = 1;
  if (impl_->renderer) {
    static const char kReset[] = "\x1b[0m\x1b[?25h\r\n";
    WriteOut(kReset, sizeof kReset - 1);
  }
  if (impl_->terminal_keyboard) impl_->terminal_keyboard->RestoreMode();
}
