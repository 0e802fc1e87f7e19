#pragma once
// The initialisation's logic: the data folder, the worker that fetches the
// server list, the update notes, the price digest and the publishers' update
// entries and checks a stored login, and the data it hands to the window thread.
#include "app/AppState.h"
#include "common/Text.h"
#include "common/XmlTree.h"

#include <windows.h>

#include <optional>
#include <string>

// The documents folder (the user's when empty) + "玄枢匣\": the settings and caches.
std::string userDataFolder(const std::string& documentsFolder = {});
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

// The registered message of the splash, by which the worker reports.
UINT initializeDoneMessage();
