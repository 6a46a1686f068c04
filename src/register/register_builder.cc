#include "register/register_builder.h"

void BuildRegister(const std::string&, ListMode, bool) {}

std::string CleanDescription(const std::string& description) { return description; }

CutoffDate ComputeCutoffDate(int year, int month, int day, int) { return {year, month, day}; }
