#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The handlers end the child process with a code that tells what they were given.
void ExitWithSignalAndAddress(int signal, uintptr_t address) {
  // A fault at 64 gives 100, a zero address gives 100 plus the signal number, and anything else
  // gives 99, so a wrong address cannot pass for a right one.
  _exit(signal == SIGSEGV && address == 64 ? 100 : address == 0 ? 100 + signal : 99);
}

void RaiseAgain(int signal, uintptr_t) {
  // Crash signals are not blocked during their handler, so this enters it again while the first
  // call is still active.
  raise(signal);
  _exit(99);  // not reached: the second signal ends the process at once
}

// Read at run time, so that the compiler sees neither the fault nor the endless recursion.
volatile uintptr_t bad_address = 64;
volatile int never = -1;

int Recurse(int depth) {
  if (depth == never) return 0;
  // The volatile buffer makes each call use up stack, and reading it after the recursive call
  // keeps that call from becoming a jump.
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

TEST(SignalsDeathTest, EndSignalsReachTheHandlerWithoutAddress) {
  for (int s : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) {
    EXPECT_EXIT(
        {
          InstallSignalHandlers(ExitWithSignalAndAddress);
          raise(s);
        },
        ::testing::ExitedWithCode(100 + s), "")
        << s;
  }
}

TEST(SignalsDeathTest, CrashGivesTheFaultingAddress) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers(ExitWithSignalAndAddress);
        *reinterpret_cast<volatile int*>(bad_address) = 1;
      },
      ::testing::ExitedWithCode(100), "");
}

TEST(SignalsDeathTest, StackOverflowStillReachesTheHandler) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers([](int signal, uintptr_t) { _exit(signal == SIGSEGV ? 42 : 43); });
        Recurse(0);
      },
      ::testing::ExitedWithCode(42), "");
}

TEST(SignalsDeathTest, SecondSignalDuringTheHandlerEndsAtOnce) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers(RaiseAgain);
        raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// The default action of both signals ends the process, so reaching the exit with 7 shows that they
// are ignored.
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
