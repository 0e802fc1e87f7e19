#pragma once
// The head of an HTTP reply as the socket downloader reads it, and how much
// of a received piece still belongs to the body.
#include <optional>
#include <string>
#include <string_view>

struct ReplyHead {
    int status = 0;                // 0 when the first line is not "HTTP/x NNN"
    long long contentLength = -1;  // -1 when none was announced
    bool closeAfter = false;       // "Connection: close" or an HTTP/1.0 reply
    bool transferEncoded = false;  // a "Transfer-Encoding" (chunks): the length does not frame the body
    // The validators as sent, the first of each; empty when none came.
    std::string etag, lastModified;
};

// head: the status line and header lines, each ending with CR LF, without the
// blank line. Nothing when the announced length is not a plain decimal number,
// exceeds maxBody, or two announcements disagree: such a reply cannot be
// read in step.
std::optional<ReplyHead> parseReplyHead(std::string_view head, long long maxBody);

// The part of piece that still belongs to a body of the announced length of
// which received bytes have arrived; all of it when no length was announced.
std::string_view bodyWithin(std::string_view piece, long long length, long long received);
