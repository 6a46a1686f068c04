/*
 * Runs the console in a real terminal, a tmux pane, by letting the test start its own executable
 * again. An environment variable tells the two processes apart: the child draws a screen and
 * echoes key codes, while the parent sends keys and checks the pane's text. The parent waits for a
 * marker in that text before it sends keys and again before it checks the codes.
 */
#include "terminal/host_console.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "dos/cp437.h"
#include "terminal/dos_services.h"
#include "terminal/keyboard.h"
#include "terminal/screen.h"
#include "support/emulated.h"

namespace {

/// The small program that runs inside tmux: a blue screen, then the codes of every key
/// until "q".
void RunKeyEcho() {
  HostConsole console;
  DosServices dos;
  console.Install(&dos);
  Screen& screen = *dos.screen;
  screen.Write("before the clear\r\n");
  screen.SetBackground(1);
  screen.ClearWindow();
  screen.Write("\xC9\xCD\xCD\xBB KEYS:");
  screen.GoTo(1, 3);
  // In raw mode Ctrl-C arrives here as code 3 instead of ending the child.
  for (int c = dos.keyboard->ReadKey(); c != 'q' && c != kEndOfInput;
       c = dos.keyboard->ReadKey()) {
    screen.WriteNumber(c, 0);
    screen.Write(" ");
  }
  screen.GoTo(1, 20);
  screen.Write("done");
  console.Finish();
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

/// Waits up to five seconds for the pane to show `text`; gives the pane.
std::string WaitForPane(const std::string& tmux, const std::string& text) {
  std::string pane;
  // 100 tries, 50 ms apart; the last pane is returned even without the text, so that a failed
  // check can print it.
  for (int i = 0; i < 100; ++i) {
    pane = Shell(tmux + " capture-pane -p -t keys 2>/dev/null");
    if (pane.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pane;
}

TEST(HostConsoleInTmux, ShowsTheScreenLiveAndReadsRawKeys) {
  // Comes first, or the child would start a tmux session of its own.
  if (getenv("QUILLDEX_TMUX_CHILD")) {
    RunKeyEcho();
    _exit(0);
  }
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  // The test starts itself again through its own executable, which under an emulator is the
  // emulator.
  if (kEmulated) GTEST_SKIP() << "run under an emulator";
  std::string tmux = "tmux -L quilldex-test-" + std::to_string(getpid());
  // The sleep keeps the pane open after the child ends, so that its last screen can still be
  // captured.
  std::string program = "env QUILLDEX_TMUX_CHILD=1 /proc/" + std::to_string(getpid()) +
                        "/exe --gtest_filter=HostConsoleInTmux.*; sleep 20";
  ASSERT_EQ(std::system((tmux + " -f /dev/null new-session -d -s keys -x 80 -y 25 '" +
                         program + "'")
                            .c_str()),
            0);
  std::string pane = WaitForPane(tmux, "KEYS:");
  EXPECT_NE(pane.find(Cp437ToUtf8("\xC9\xCD\xCD\xBB KEYS:", true)), std::string::npos) << pane;
  std::system((tmux + " send-keys -t keys Up F1 C-c").c_str());
  std::system((tmux + " send-keys -t keys -l '\xC3\xA5'").c_str());  // å
  std::system((tmux + " send-keys -t keys q").c_str());
  pane = WaitForPane(tmux, "done");
  std::system((tmux + " kill-server 2>/dev/null").c_str());

  EXPECT_EQ(pane.find("before the clear"), std::string::npos) << pane;
  // Row 2 stays empty and row 3 holds the codes: Up is 0 72, F1 is 0 59, Ctrl-C is 3 and å is 134
  // in CP437.
  EXPECT_NE(pane.find("\n\n0 72 0 59 3 134\n"), std::string::npos) << pane;
  EXPECT_NE(pane.find("done"), std::string::npos) << pane;  // still shown after the end
}

}  // namespace
