#pragma once
// One-shot WinInet requests that return the whole reply body.
#include "common/Text.h"

#include <string>

struct HttpRequestOptions {
    std::string method = "GET";  // "POST" in any letter case posts; anything else gets
    std::string body;
    std::string proxy;           // "host:port" to go through a proxy, empty for a direct connection
    std::string extraHeaders;
    // A longer reply is a failure (empty), read no further than this: each
    // caller caps what it asks for at what the real reply can be. 0: the
    // transport's own cap.
    size_t maxBytes = 0;
};

// The body of whatever reply arrived, its status not examined; empty on failure.
Bytes httpRequest(const std::string& url, const HttpRequestOptions& options = {});
std::string httpRequestText(const std::string& url, const HttpRequestOptions& options = {});
