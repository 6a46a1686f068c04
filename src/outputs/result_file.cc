#include "outputs/result_file.h"

void WriteResultFile() {}
