#include "outputs/message_posting.h"

void PostToMessageFile(const std::string&, const std::string&, OutputFile*) {}
