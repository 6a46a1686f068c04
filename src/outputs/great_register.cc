#include "outputs/great_register.h"

void WriteGreatRegister(const std::string&, ListMode) {}

void AppendRegister(const std::string&, OutputFile*) {}

void AppendSubRegisters(const std::string&, OutputFile*, ListMode) {}

void WriteGreatFooter(OutputFile*) {}
