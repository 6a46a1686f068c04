#ifndef QUILLDEX_REGISTER_OPERATOR_INPUT_H_
#define QUILLDEX_REGISTER_OPERATOR_INPUT_H_

#include <string>

struct RunContext;

/// Asks the operator for a file's description in the message window (at most 47
/// characters), offering to show it first unless it is of a binary kind. Empty when Enter
/// was pressed at once.
void AskFileDescription(RunContext& run, const std::string& directory, const std::string& name,
                        bool binary_kind, std::string* description);

/// Asks the operator for a sub-directory's description (at most 60 characters).
void AskDirectoryDescription(RunContext& run, const std::string& name, std::string* description);

#endif  // QUILLDEX_REGISTER_OPERATOR_INPUT_H_
