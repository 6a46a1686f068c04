/*
 * Runs the crash and termination cases in child processes, because the handlers hold for a whole
 * process and most cases end it. The child tells its outcome by its exit code or by the signal
 * that killed it, and the parent compares that. Writing a report file needs no crash, so that case
 * runs in the test process itself.
 */
#include "process/signals.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The handlers end the child process with a code that tells what they were given.
void ExitWithSignalAndAddress(int signal, uintptr_t address) {
  // A write to address 64 gives 100; a signal without an address gives 100 plus its number, so
  // SIGABRT (6) gives 106.
  _exit(signal == SIGSEGV && address == 64 ? 100 : address == 0 ? 100 + signal : 99);
}

void RaiseAgain(int signal, uintptr_t) {
  raise(signal);
  _exit(99);  // not reached: the second signal ends the process at once
}

// Read at run time, so that the compiler sees neither the fault nor the endless recursion.
volatile uintptr_t bad_address = 64;
// Depth counts up from 0, so it does not meet -1 before the stack is used up.
volatile int never = -1;

int Recurse(int depth) {
  if (depth == never) return 0;
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  // The addition after the call keeps this frame in use, so the recursion cannot become a loop
  // that needs no stack.
  return Recurse(depth + 1) + frame[0];
}

TEST(SignalsDeathTest, AbortReachesTheHandlerWithoutAddress) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers(ExitWithSignalAndAddress);
        raise(SIGABRT);
      },
      ::testing::ExitedWithCode(100 + SIGABRT), "");
}

TEST(SignalsDeathTest, TerminationSignalsOnlyAreNoted) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers(ExitWithSignalAndAddress);
        if (TerminationSignal() != 0) _exit(1);
        raise(SIGHUP);
        if (TerminationSignal() != SIGHUP) _exit(2);
        raise(SIGTERM);  // the first one is kept
        raise(SIGQUIT);
        if (TerminationSignal() != SIGHUP) _exit(3);
        ClearTerminationSignal();
        _exit(TerminationSignal() == 0 ? 7 : 4);
      },
      ::testing::ExitedWithCode(7), "");
}

// SIGTERM's action, set without SA_RESTART, is copied to SIGALRM, so after a second the read fails
// with EINTR. The child holds the pipe's write end open, so the read cannot end with 0 instead.
TEST(SignalsDeathTest, TerminationBreaksOffABlockedRead) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers(ExitWithSignalAndAddress);
        int fds[2];
        if (pipe(fds) != 0) _exit(1);
        alarm(1);  // nothing ever arrives in the pipe
        struct sigaction term {};
        sigaction(SIGTERM, nullptr, &term);
        sigaction(SIGALRM, &term, nullptr);  // the alarm acts as a termination signal would
        char c;
        ssize_t n = read(fds[0], &c, 1);
        _exit(n < 0 && errno == EINTR ? 7 : 2);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(SignalsDeathTest, CrashGivesTheFaultingAddress) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers(ExitWithSignalAndAddress);
        *reinterpret_cast<volatile int*>(bad_address) = 1;
      },
      ::testing::ExitedWithCode(100), "");
}

// The handler needs the alternate stack here: with no room left for its frame, the child would die
// by SIGSEGV instead of exiting with 42.
TEST(SignalsDeathTest, StackOverflowStillReachesTheHandler) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers([](int signal, uintptr_t) { _exit(signal == SIGSEGV ? 42 : 43); });
        Recurse(0);
      },
      ::testing::ExitedWithCode(42), "");
}

// SA_NODEFER lets the second SIGBUS in while the first is handled; OnCrash then restores the
// default action and raises it again.
TEST(SignalsDeathTest, SecondCrashDuringTheHandlerEndsAtOnce) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers(RaiseAgain);
        raise(SIGBUS);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

TEST(SignalsDeathTest, ReportFileWrittenWhole) {
  char name[] = "/tmp/quilldex-signal-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The old text is longer than the 5 new bytes, so a file that was not emptied first would show
  // its tail.
  ASSERT_EQ(write(fd, "an older and longer text", 24), 24);
  close(fd);
  ASSERT_TRUE(WriteFileFromSignal(name, "new\r\n", 5));
  FILE* f = fopen(name, "rb");
  char buffer[64];
  size_t got = fread(buffer, 1, sizeof buffer, f);
  fclose(f);
  unlink(name);
  EXPECT_EQ(std::string(buffer, got), "new\r\n");
  EXPECT_FALSE(WriteFileFromSignal("/nonexistent-dir/QUILLDEX.ERR", "x", 1));
}

// The default action of either signal would kill the child before it exits with 7.
TEST(SignalsDeathTest, CtrlCAndBrokenPipesAreIgnored) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers(ExitWithSignalAndAddress);
        raise(SIGINT);
        raise(SIGPIPE);
        _exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
