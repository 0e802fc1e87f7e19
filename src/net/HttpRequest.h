#pragma once
// The platform's HTTP request object ("WinHttp.WinHttpRequest.5.1") as the
// workers use it: synchronous, one object per worker thread, COM initialised
// by that thread.
#include "common/Text.h"
#include "net/Dispatch.h"

#include <string>

class HttpRequest {
public:
    // False when the platform object cannot be made; every later call then fails.
    bool create();
    void setTimeouts(long resolveMs, long connectMs, long sendMs, long receiveMs);
    bool open(const std::string& method, const std::string& url);
    void setRequestHeader(const std::string& name, const std::string& value);
    // The body goes out as the exact bytes given (GBK form text stays GBK).
    bool send(const Bytes& body = {});
    // 0 when the exchange failed, so a failure never reads as 200.
    long status();
    std::string statusText();
    Bytes responseBody();
    std::string responseText();
    // The value of a reply header, empty when it is missing.
    std::string responseHeader(const std::string& name);

private:
    DispatchObject object_;
    bool sent_ = false;
    long totalLimitMs_ = 6000 + 6000 + 15000 + 10000;
};
