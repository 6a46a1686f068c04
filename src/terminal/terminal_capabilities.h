#ifndef QUILLDEX_TERMINAL_TERMINAL_CAPABILITIES_H_
#define QUILLDEX_TERMINAL_TERMINAL_CAPABILITIES_H_

/// Whether the terminal on `fd` can show the live screen: the terminal database (terminfo)
/// knows the terminal named by TERM and it can move the cursor to any place, clear and set
/// colours. False for a descriptor that is no terminal, a missing, unknown or "dumb" TERM and
/// a terminal that lacks those: the program then writes plain text, as to a pipe.
bool TerminalCanDrawScreen(int fd);

#endif  // QUILLDEX_TERMINAL_TERMINAL_CAPABILITIES_H_
