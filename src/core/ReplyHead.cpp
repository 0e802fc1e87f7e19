#include "core/ReplyHead.h"

#include "core/Text.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Status code from "HTTP/x NNN ...", 0 when the line is not one.
int statusOf(std::string_view line) {
    if (line.substr(0, 5) != "HTTP/") return 0;
    size_t space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    std::string_view code = line.substr(space + 1, 3);
    if (code.size() != 3) return 0;
    int status = 0;
    for (char c : code) {
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    // "2000" is no status 200, "002" none at all.
    if (line.size() > space + 4 && line[space + 4] != ' ') return 0;
    return status >= 100 ? status : 0;
}

// A plain decimal number no larger than limit, -1 otherwise.
long long lengthOf(std::string_view digits, long long limit) {
    if (digits.empty()) return -1;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        if (value > limit) return -1;
    }
    return value;
}

}  // namespace

std::optional<ReplyHead> parseReplyHead(std::string_view head, long long maxBody) {
    ReplyHead reply;
    size_t lineEnd = head.find("\r\n");
    std::string_view statusLine = head.substr(0, lineEnd);
    reply.status = statusOf(statusLine);
    reply.closeAfter = equalsNoCase(statusLine.substr(0, 8), "http/1.0");
    while (lineEnd != std::string_view::npos) {
        size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                                       : lineEnd - start);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon), value = trimBlanks(line.substr(colon + 1));
        if (equalsNoCase(name, "content-length")) {
            long long length = lengthOf(value, maxBody);
            if (length < 0 || (reply.contentLength >= 0 && length != reply.contentLength)) return std::nullopt;
            reply.contentLength = length;
        } else if (equalsNoCase(trimBlanks(name), "transfer-encoding")) {
            // Any spelling a server might still take for chunks: refused, never written as a file's bytes.
            reply.transferEncoded = true;
        } else if (equalsNoCase(name, "connection") && equalsNoCase(value, "close")) {
            reply.closeAfter = true;
        } else if (equalsNoCase(name, "etag")) {
            if (reply.etag.empty()) reply.etag.assign(value);
        } else if (equalsNoCase(name, "last-modified")) {
            if (reply.lastModified.empty()) reply.lastModified.assign(value);
        }
    }
    return reply;
}

std::string_view bodyWithin(std::string_view piece, long long length, long long received) {
    if (length < 0) return piece;
    if (received >= length) return {};
    unsigned long long left = (unsigned long long)(length - received);
    return left < piece.size() ? piece.substr(0, size_t(left)) : piece;
}
