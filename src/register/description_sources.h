#ifndef QUILLDEX_REGISTER_DESCRIPTION_SOURCES_H_
#define QUILLDEX_REGISTER_DESCRIPTION_SOURCES_H_

#include <string>

#include "platform/string_list.h"

struct OldRegister;

/// Reads the label file (128-byte records of path and label) into the label list and sets
/// LabelsLoaded. Stops the run with FatalError 6 when it cannot be opened, 1 for want of
/// memory.
void LoadLabelFile(const std::string& path);

/// The label list: one "path*label" text per record, in file order.
const StringList& LabelList();

/// Frees the label list (LabelsLoaded stays on).
void ReleaseLabelList();

/// Sets the description from the first label record whose path is directory + "\" + name
/// exactly; leaves it unchanged when none matches.
void LookUpLabel(const std::string& directory, const std::string& name,
                 std::string* description);

/// Sets the description from the first old register line whose text before its first blank
/// is the name exactly: the line from column 33 on. Unchanged when none matches.
void LookUpOldDescription(const OldRegister& old_register, const std::string& name,
                          std::string* description);

#endif  // QUILLDEX_REGISTER_DESCRIPTION_SOURCES_H_
