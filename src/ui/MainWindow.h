#pragma once
// The main window: class "ScWindow_Vandra", 620 x 540, hidden until the
// start-up sequence has run in its creation handler.
#include <windows.h>

#include <string>

HWND createMainWindow(HINSTANCE instance);

// Caption of the title label.
void setMainTitleCaption(const std::string& caption);
std::string mainTitleCaption();

// The main window's part of a confirmed login: title with the account name.
void showLoggedIn(const std::string& userName);

// The only way out: tidies up, destroys the windows and ends the process.
[[noreturn]] void exitApplication();
