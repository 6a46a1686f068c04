#include "register/cleaning_rules.h"

bool& DeleteFlag() {
  static bool flag = false;
  return flag;
}

void ScanTextFile(const std::string&, std::string*) {}

void CheckTextFileLines(const std::string&) {}
