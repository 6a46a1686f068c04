#ifndef QUILLDEX_OUTPUTS_MESSAGE_POSTING_H_
#define QUILLDEX_OUTPUTS_MESSAGE_POSTING_H_

#include <string>

#include "core/settings.h"

class DiskInterface;
class RunEvents;
class OutputFile;
class Screen;

/// Appends one posting of a just-written text file to the message file (created when it
/// does not exist): "SP " recipient " < " system, the title, an empty line, every line of the
/// source, "/EX". `source` is read back through its own descriptor (by `source_path` only
/// when it cannot be), and nothing is written to it after; the caller closes it. When the
/// message file cannot be opened, one console line says so, and so does a warning to `events`
/// when given (the posting is an output of the run).
void PostToMessageFile(DiskInterface& disk, Screen& screen, const RunSettings& settings,
                       const std::string& title, const std::string& source_path,
                       OutputFile* source, RunEvents* events = nullptr);

#endif  // QUILLDEX_OUTPUTS_MESSAGE_POSTING_H_
