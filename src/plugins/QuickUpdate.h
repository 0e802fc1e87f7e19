#pragma once
// The one-click update: brings the edition's interface\ folder up to date with
// the published manifest over one kept-alive connection, reporting to the main
// window with "Vandra_Update".
//
// Codes (wParam): 0 start (lParam 1) or manifest failed (lParam 0, the run ends);
// 1 comparing; 2 unknown plug-ins to ask about (the worker waits); 3 before each
// file (posted); 4 the end: lParam 0 when nothing needed updating, otherwise
// 1 + the number of files that did not arrive. quickUpdateConnectFailed tells
// that the download host could not be reached at all.
#include <windows.h>

#include <atomic>
#include <functional>

enum QuickUpdateCode : WPARAM { kReportStart = 0, kReportComparing = 1, kReportUnknown = 2, kReportFile = 3, kReportEnd = 4 };

enum class QuickUpdateStart { Started, NoGameFolder, Busy };

// Starts the worker unless the game folder lacks "JX3Client.exe" or another
// download runs; the caller shows what the result asks for.
QuickUpdateStart startQuickUpdate();

// The worker's body, run on the calling thread (tests call it directly). It
// releases the shared download queue before its final report.
void quickUpdateWorker();

extern std::atomic<bool> quickUpdateConnectFailed;
