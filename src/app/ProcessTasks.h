#pragma once
// Small jobs of the process as a whole.
#include <string>

// Copies the running program over the installed copy named in the registry when they differ.
void copySelfToInstallPath();
// Lets the system trim the working set.
void trimWorkingSet();
// Full path of the running executable.
std::string runningProgramPath();
