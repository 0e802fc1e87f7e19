#pragma once
// The process-wide state. Written by the user-interface thread, except for the
// fields a worker is named for, which it writes before its final message.
#include "common/IniText.h"
#include "plugins/PluginRecord.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A value that one thread writes while another reads it; copying copies the value.
template <class T>
class Shared {
public:
    Shared() = default;
    Shared(T value) : value_(std::move(value)) {}
    Shared(const Shared& other) : value_(other.get()) {}
    Shared& operator=(const Shared& other) {
        if (this != &other) set(other.get());
        return *this;
    }
    Shared& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    operator T() const { return get(); }

private:
    mutable std::mutex mutex_;
    T value_{};
};

enum GameEdition : std::uint8_t { kEditionExperience = 0, kEditionFormal = 1, kEditionSnda = 2 };

inline constexpr double PROGRAM_VERSION = 2.41;
inline constexpr char kProgramVersionText[] = "2.41";

struct AppState {
    // Data files (set by the initialisation).
    std::string configIniPath, serverListCachePath, priceZipPath, programDir;

    // Game folders and the selected edition.
    std::uint8_t edition = kEditionExperience;
    std::string currentGamePath;
    std::string gamePathFormal, gamePathExp, gamePathSnda;
    std::string voiceClientPath;

    // The user's options.
    bool autoUpdateOnStart = false;
    bool autoDownloadPrice = false;
    bool autoRunGame = false;
    std::uint8_t unknownPolicy = 0;  // 0 ask, 1 isolate, 2 keep
    std::vector<std::string> unList;

    // Login.
    std::string authKey;
    std::string userName;
    std::string macAddress;

    // The shell.
    HWND mainWindow = nullptr;
    std::string titleText;
    HFONT uiFont = nullptr;

    // Announced by the server list.
    std::string serverVersion;
    std::string updateLogText;
    std::vector<std::string> clientUpdateInfo;
    std::vector<std::string> onlinePathsFormal, onlinePathsExp, onlinePathsSnda;
    std::vector<std::string> priceInfo;
    std::string priceMd5;
    std::string configServerHost, configServerPath;
    std::int32_t configServerPort = 0;
    std::string configDownloadBase;
    std::string configServerUrl;
    IniText formalUpdateEntry, sndaUpdateEntry;

    // Plug-in documents and work state. The counters and the current name are
    // written by a download worker while the window thread reads them.
    IniText onlineListFormal, onlineListExp, onlineListSnda;
    PluginList unknownPlugins;
    std::vector<DownloadItem> downloadQueue;
    Shared<int> downloadCount{0};
    Shared<int> downloadIndex{0};
    Shared<int> downloadFailed{0};  // files of the running download that did not arrive
    Shared<std::string> downloadCurrentName;
    int queuedPluginCount = 0;
};

AppState& appState();
