#pragma once
// A cookie-aware WinInet session that hands out a reply's body in pieces.
#include "common/Text.h"
#include "net/InetHandle.h"

#include <string>

// WinInet holds back requests to one server beyond a process-wide number
// (two on some systems); callers that run several sessions at once raise it.
void allowInetRequestsPerServer(unsigned long count);

class InetSession {
public:
    InetSession();
    InetSession(const InetSession&) = delete;
    InetSession& operator=(const InetSession&) = delete;
    virtual ~InetSession() = default;

    // Opens url (backslashes become slashes, "http://" is added when missing),
    // sending cookies when not empty; the reply's Set-Cookie values replace
    // them. condition: header lines sent besides (each ending with CR LF),
    // such as that of a conditional request. Returns the Content-Length (0
    // when none), -1 on failure.
    virtual long long open(const std::string& url, std::string& cookies, const std::string& condition = {});
    // Up to n bytes of the body; empty at the end or without an open request.
    virtual Bytes read(size_t n);
    // Status of the open reply, 0 without one.
    unsigned long status() const { return status_; }
    // The open reply's validators as sent; empty when it has none.
    std::string etag() const;
    std::string lastModified() const;

private:
    InetHandle session_;
    InetHandle request_;
    unsigned long status_ = 0;
};
