#include "support/ValidatingHost.h"

std::string requestHeader(const std::string& head, const std::string& name) {
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
}

std::string requestPathOf(const std::string& head) { return head.substr(4, head.find(' ', 4) - 4); }

std::string requestCondition(const std::string& head) {
    std::string match = requestHeader(head, "If-None-Match");
    return !match.empty() ? match : requestHeader(head, "If-Modified-Since");
}

void ValidatingHost::change(const std::string& path) {
    std::lock_guard lock(mutex_);
    ++version_[path];
}

std::string ValidatingHost::bodyOf(const std::string& path) {
    std::lock_guard lock(mutex_);
    return bodyLocked(path);
}

std::string ValidatingHost::etagOf(const std::string& path) {
    std::lock_guard lock(mutex_);
    return etagLocked(path);
}

LoopbackServer::Reply ValidatingHost::answer(const LoopbackServer::Request& r) {
    const std::string path = requestPathOf(r.head);
    if (beforeAnswer) beforeAnswer(path);
    std::lock_guard lock(mutex_);
    if (!version_.count(path)) return LoopbackServer::answer(404, "missing");
    const std::string etag = etagLocked(path);
    const std::string date = "Mon, 0" + std::to_string(version_[path]) + " Dec 2026 10:00:00 GMT";
    const std::string validators = (etags ? "ETag: " + etag + "\r\n" : "") + "Last-Modified: " + date + "\r\n";
    const std::string match = requestHeader(r.head, "If-None-Match"), since = requestHeader(r.head, "If-Modified-Since");
    // nginx: an If-None-Match decides alone; a date must equal the file's exactly.
    const bool unchanged = etags && !match.empty() ? match == etag : !since.empty() && since == date;
    const std::string body = bodyLocked(path);
    LoopbackServer::Reply reply;
    if (unchanged || alwaysUnchanged) {
        reply.pieces.push_back("HTTP/1.1 304 Not Modified\r\n" +
                               (lengthIn304 ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : std::string()) +
                               validators + "\r\n");
    } else {
        reply.pieces.push_back("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                               validators + "\r\n" + body);
    }
    return reply;
}
