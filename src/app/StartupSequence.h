#pragma once
// The start-up sequence, run by the main window's creation handler, and the
// main window's procedure that routes the registered messages.
#include "app/WindowMessages.h"

#include <windows.h>

#include <string>

void runStartupSequence(HWND mainWindow);
LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the main window's six messages (the same numbers in every window)
// and keeps them for mainWindowMessages().
MainWindowMessages registerMainWindowMessages();
const MainWindowMessages& mainWindowMessages();

// Where the data folder is made (the user's documents folder when empty); tests
// set it before creating the main window.
void setStartupDocumentsFolder(const std::string& folder);

// True when the announced version is newer than this program.
bool serverVersionIsNewer(const std::string& serverVersion);
