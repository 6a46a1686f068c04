#include "register/register_format.h"

std::string FormatRegisterDate(int, int, int) { return ""; }

std::string FormatEntryPrefix(const std::string&, int64_t, int, int, int) { return ""; }

std::string FormatBoxLine(const std::string&, const std::string&) { return ""; }

std::string BinTopBorder() { return ""; }

std::string BinBottomBorder() { return ""; }

std::string MainAreaBoxLine() { return ""; }

std::string AscPathLine(const std::string&) { return ""; }

std::string AscLifetimeLine(const std::string&) { return ""; }

std::string FormatFooter(int64_t, int64_t) { return ""; }

std::string LifetimeTextOf(const std::string&) { return "99"; }

uint8_t LifetimeValue(const std::string&) { return 99; }
