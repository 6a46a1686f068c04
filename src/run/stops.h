#ifndef QUILLDEX_RUN_STOPS_H_
#define QUILLDEX_RUN_STOPS_H_

#include <string>

/// Thrown by the stops: it unwinds the run, closing every open file on the way, to the top
/// of the program, which hands the exit code to the exit handler.
struct RunStop {
  int exit_code = 0;
};

/// The fatal error texts for codes 1 to 7 (an empty text for any other code).
const char* ErrorText(int code);

/// Command-line stop: siren of 2 rounds, the text as one line at the cursor, exit code 0.
[[noreturn]] void MessageStop(const std::string& text);

/// Setup stop: siren of 3 rounds, the text as one line at the cursor, exit code 0.
[[noreturn]] void SetupStop(const std::string& text);

/// Fatal stop with code 1 to 7: the console is reset, a siren of 5 rounds, the four lines of
/// the message, exit code = code (the exit handler then writes the error report).
[[noreturn]] void FatalError(int code);

#endif  // QUILLDEX_RUN_STOPS_H_
