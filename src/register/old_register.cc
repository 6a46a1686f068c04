#include "register/old_register.h"

OldRegister ReadOldRegister(const std::string&, ListMode) { return OldRegister(); }
