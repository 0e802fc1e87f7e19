#pragma once
// Downloads a whole address into memory and reports its progress to a window
// by posting a registered message: the DownloadProgress codes in wParam.
#include "common/Text.h"

#include <windows.h>

#include <functional>
#include <string>

enum DownloadProgress : WPARAM {
    kDownloadStarted = 4,    // lParam: announced length, 0 when none
    kDownloadPercent = 8,    // lParam: percent received
    kDownloadWritten = 32,   // the caller's own notice that the file was written
    kDownloadFinished = 16,  // lParam: bytes received
    kDownloadFailed = 64,    // lParam: a DownloadFailure
};

enum DownloadFailure : LPARAM { kNoInternetSession = 1, kAddressDidNotOpen = 2, kReadFailed = 3 };

// The largest body held in memory, above the largest real file (the price
// archive, the program); a larger or longer reply is a failure.
inline constexpr size_t kMaxBodyBytes = size_t(256) << 20;

// The body, or empty bytes on failure. A reply whose status is not 2xx is a
// failure (kAddressDidNotOpen): an error page is never handed on as the file.
// Fewer bytes than announced, none at all, or more than maxBytes (the largest
// the file asked for can really be; announced or as soon as it arrives) is
// kReadFailed.
Bytes fetchWithProgress(const std::string& url, HWND window, UINT message, size_t maxBytes = kMaxBodyBytes);
// The same with the codes handed to a reporter instead of a window.
Bytes fetchWithProgress(const std::string& url, const std::function<void(unsigned code, long value)>& report,
                        size_t maxBytes = kMaxBodyBytes);
