#include "register/operator_input.h"

void AskFileDescription(const std::string&, const std::string&, std::string*) {}

void AskDirectoryDescription(const std::string&, std::string*) {}
