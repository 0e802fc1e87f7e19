#pragma once
// "Vandra.exe /update [/edition:N]": the one-click update without the player.
// A run of its own shows nothing but the tray icon, writes its report into the
// data folder and ends with its exit code (plugins/UnattendedUpdate.h). Started
// while the program runs, it hands the request to the running instance's main
// window (WM_COPYDATA; the sender must run this same program), which runs the
// update on its strip and replies with the code when the run has ended.
#include "core/CommandLine.h"

#include <windows.h>

#include <optional>
#include <string>

// How long a handed-over request waits for the running instance's reply.
inline constexpr DWORD kHandOverWaitMs = 60 * 60 * 1000;

// This process's request, set by the entry before the main window is made.
void setUnattendedRequest(const UnattendedRequest& request);
bool isUnattendedRun();

// A request that cannot run: its report is written; returns the exit code.
int refuseUnattendedRequest(const UnattendedRequest& request, const std::string& documentsFolder = {});

// No value when no instance of the program runs; otherwise the exit code for
// this process: the running instance's when it took the request and replied
// within waitMs, else 2 (with a report saying why).
std::optional<int> handOverToRunningInstance(const UnattendedRequest& request, const std::string& documentsFolder = {},
                                             DWORD waitMs = kHandOverWaitMs);

// The main window's side. Requests are refused until the start-up is done.
void acceptHandOvers(bool accept);
// The main window's messages of this file (a request, the updates-waiting
// count, the end of its own run); no value for any other message.
std::optional<LRESULT> onUnattendedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The start-up's last step of an unattended run: the update, then the end.
void startUnattendedRun(HWND mainWindow);
// An unattended run whose initialisation failed: the report, then the end (code 2).
[[noreturn]] void endUnattendedRunWithoutServerList();
// The start-up's background check of updates waiting.
void startUpdatesWaitingCheck(HWND mainWindow);

// The sender check of a request: the window belongs to a process running the
// program file programPath (the same path without regard to letter case or
// short names, or a byte-for-byte copy: the installed copy and the one started).
bool windowRunsProgram(HWND window, const std::string& programPath);
