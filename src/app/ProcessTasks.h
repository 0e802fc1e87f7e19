#pragma once
// Small jobs of the process as a whole.
#include <string>

// Where the program records its installed copy ("installPath"), under the
// current user; older versions wrote it under the machine.
inline constexpr char kInstallKey[] = "SOFTWARE\\Dravik\\Vandra";
// The user's registered installed copy, else the machine's; empty when neither is set.
std::string registeredInstallPath();
// Copies the running program over the installed copy named in the registry when they differ.
void copySelfToInstallPath();
// Lets the system trim the working set.
void trimWorkingSet();
// Full path of the running executable.
std::string runningProgramPath();
// The code the process ends with (0 unless a run without the user sets it).
void setProcessExitCode(unsigned code);
unsigned processExitCode();
