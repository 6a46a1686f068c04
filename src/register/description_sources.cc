#include "register/description_sources.h"

#include "register/old_register.h"

namespace {
StringList label_list;
}

void LoadLabelFile(const std::string&) {}

const StringList& LabelList() { return label_list; }

void ReleaseLabelList() { label_list.Destroy(); }

void LookUpLabel(const std::string&, const std::string&, std::string*) {}

void LookUpOldDescription(const OldRegister&, const std::string&, std::string*) {}
