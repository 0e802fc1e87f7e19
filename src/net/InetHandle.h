#pragma once
// Replies of WinInet requests; the handle owner is InetHandle of common/Handles.h.
#include "common/Handles.h"

#include <windows.h>
#include <wininet.h>

// The reply's Content-Length, 0 when absent or unreadable.
unsigned long contentLengthOf(HINTERNET request);
// The reply's status code, 0 when unreadable.
unsigned long statusCodeOf(HINTERNET request);

// A WinInet session for url by its proxy route (net/ProxyRoute): direct for
// loopback and the setting "none", the given proxy, or, under the system's
// settings, systemAccess (WinInet then reads and resolves them itself).
HINTERNET openInternetFor(const std::string& url, const char* agent, unsigned long systemAccess);
