#pragma once
// The splash window shown while the initialisation worker fetches the server
// list, the update notes, the price digest and the publishers' update entries
// and checks a stored login. Success reads the environment and closes the
// splash; no success within the time-out ends the program with a message.
#include "app/AppState.h"
#include "app/Environment.h"
#include "common/XmlTree.h"
#include "common/Text.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

struct InitOptions {
    // Where the data folder goes (the user's documents folder when empty).
    std::string documentsFolder;
    EnvironmentSteps environmentSteps;
    // Shown and run when initialisation failed; the default tells the user and exits.
    std::function<void()> onFailure;
};

// Opens InitWindow modally over owner; returns once it has been destroyed
// after a successful initialisation.
void runInitWindow(HWND owner, const InitOptions& options);

// Data folder, settings paths, cached server list, MAC address and stored key.
void prepareInitialisation(const std::string& documentsFolder);

// Copies of what the initialisation worker reads.
struct InitJob {
    std::string serverListCachePath, toolServerBase, kingsoftUpdateBase, sndaUpdateBase;
    std::string authKey, macAddress;
    unsigned long timeoutMs = 60000;  // the splash's wait, shared by all requests
};
InitJob initJobFromState(unsigned long timeoutMs);

// What the worker fetched; a field left empty was not had.
struct InitialData {
    std::optional<XmlElement> serverList;
    std::optional<std::string> updateLogText, priceMd5, formalUpdateEntry, sndaUpdateEntry;
    bool keyConfirmed = false;
};

// The worker's fetching, on a thread with COM: the list (attempts within the
// time budget, then the cache, which is replaced in one rename), then the
// notes, the price digest, the publishers' entries and the key check. Nothing
// when neither the server nor the cache gave a list. Touches no window or state.
std::optional<InitialData> fetchInitialData(const InitJob& job);
// On the window thread: the data into the state; a stored key that was not
// confirmed is dropped, a confirmed one posts "Vandra_User_Check".
void applyInitialData(const InitialData& data, AppState& state);

// Fetch and apply on the calling thread (which must not have initialised COM);
// reports "Vandra_Initialize_Done" to initWindow unless neither the server nor
// a cached copy gave a list.
void serverListWorker(HWND initWindow);

// The registered message of InitWindow.
UINT initializeDoneMessage();
