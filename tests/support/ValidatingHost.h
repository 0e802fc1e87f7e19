#pragma once
// A scripted host that answers as nginx does: each file with its ETag and
// Last-Modified, and a 304 without a body to a request whose If-None-Match
// names the file's ETag or, without one, whose If-Modified-Since equals its
// Last-Modified. Files are named by their paths and change when told.
#include "support/LoopbackServer.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class ValidatingHost {
public:
    explicit ValidatingHost(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) version_[path] = 1;
    }

    // A new version of the file: another body, another ETag and date.
    void change(const std::string& path);
    std::string bodyOf(const std::string& path);
    // The ETag the host sends now for path.
    std::string etagOf(const std::string& path);

    bool etags = true;             // false: Last-Modified alone
    bool lengthIn304 = false;      // a 304 that announces the file's length (and sends no body)
    bool alwaysUnchanged = false;  // a 304 to every request, asked conditionally or not
    // Called before a request is answered, with the path asked for.
    std::function<void(const std::string& path)> beforeAnswer;

    LoopbackServer::Reply answer(const LoopbackServer::Request& r);

private:
    std::string bodyLocked(const std::string& path) { return "v" + std::to_string(version_[path]) + " of " + path; }
    std::string etagLocked(const std::string& path) { return "\"" + std::to_string(version_[path]) + "-6571a8e0\""; }

    std::mutex mutex_;
    std::map<std::string, int> version_;
};

// The value of a request's header line, empty when it has none.
std::string requestHeader(const std::string& head, const std::string& name);
// The path of a request's first line.
std::string requestPathOf(const std::string& head);
// The validator a request carries: its If-None-Match, else its If-Modified-Since.
std::string requestCondition(const std::string& head);
