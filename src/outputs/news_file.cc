#include "outputs/news_file.h"

void PrepareNewsFile() {}

void CopyNewsHeader(OutputFile*) {}

void AddNewsEntry(const std::string&, const std::string&) {}

void CloseNewsFile() {}

NewsCutoff ComputeNewsCutoff(const std::string&, int) { return {0, 0, 0}; }
