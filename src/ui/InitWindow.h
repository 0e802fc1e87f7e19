#pragma once
// The splash window shown while the initialisation worker fetches the server
// list, the update notes, the price digest and the publishers' update entries
// and checks a stored login. Success reads the environment and closes the
// splash; no success within the time-out ends the program with a message.
#include "app/Environment.h"
#include "app/Initialisation.h"

#include <windows.h>

#include <functional>
#include <string>

inline constexpr char kInitWindowClass[] = "ScWindow_VandraInit";

struct InitOptions {
    // Where the data folder goes (the user's documents folder when empty).
    std::string documentsFolder;
    EnvironmentSteps environmentSteps;
    // Shown and run when initialisation failed; the default tells the user and exits.
    std::function<void()> onFailure;
    // Run once on the window thread while the worker fetches (the splash on
    // screen, the data folder known), always before the worker's result is
    // taken in: work the result needs but the splash does not wait for.
    std::function<void()> whileFetching;
    // Run without the splash on screen (an unattended run shows no window).
    bool hidden = false;
};

// Opens InitWindow modally over owner; returns once it has been destroyed
// after a successful initialisation.
void runInitWindow(HWND owner, const InitOptions& options);


