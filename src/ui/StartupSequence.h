#pragma once
// The start-up sequence, run by the main window's creation handler.
#include "app/WindowMessages.h"

#include <windows.h>

#include <string>

void runStartupSequence(HWND mainWindow);

// Where the data folder is made (the user's documents folder when empty); tests
// set it before creating the main window.
void setStartupDocumentsFolder(const std::string& folder);

