#pragma once
// The start-up sequence, run by the main window's creation handler, and the
// main window's procedure that routes the registered messages.
#include "app/WindowMessages.h"

#include <windows.h>

#include <string>

void runStartupSequence(HWND mainWindow);
LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Where the data folder is made (the user's documents folder when empty); tests
// set it before creating the main window.
void setStartupDocumentsFolder(const std::string& folder);

