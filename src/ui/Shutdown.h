#pragma once
// The program's orderly end: its windows destroyed in order, its workers told
// to stop and given a moment, then the process ends.

// Destroys every window of this thread that exists, in the shutdown order, the
// main window last.
void destroyOpenWindows();

// The only way out: tidies up, destroys the windows and ends the process.
[[noreturn]] void exitApplication();
