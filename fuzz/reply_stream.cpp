// The replies of one pipelined connection, as the downloader frames them:
// every reply starts at a status line, a body never runs past its length, no
// byte belongs to two replies, the cut does not depend on how the bytes were
// split into pieces, and a stream made of well-formed replies yields exactly them.
#include "FuzzInput.h"
#include "core/ReplyStream.h"

namespace {

constexpr long long kMaxBody = 1 << 20;
constexpr size_t kMaxHead = 4096;

void checkFraming(std::string_view bytes, const Framing& framing, int requests) {
    FUZZ_CHECK(framing.replies.size() <= size_t(requests));
    size_t end = 0;  // where the bytes of the replies before end
    for (size_t i = 0; i < framing.replies.size(); ++i) {
        const FramedReply& reply = framing.replies[i];
        FUZZ_CHECK(reply.start >= end);
        FUZZ_CHECK(bytes.substr(reply.start, 7) == "HTTP/1.");
        FUZZ_CHECK(reply.bodyStart > reply.start && reply.bodyStart <= bytes.size());
        FUZZ_CHECK(bytes.substr(reply.bodyStart - 4, 4) == "\r\n\r\n");
        FUZZ_CHECK(reply.head.contentLength >= 0 && (long long)reply.bodyLength <= reply.head.contentLength);
        FUZZ_CHECK(reply.whole == ((long long)reply.bodyLength == reply.head.contentLength));
        FUZZ_CHECK(!reply.inStep || reply.whole);
        FUZZ_CHECK(!reply.notModified || (reply.head.status == 304 && reply.bodyLength == 0));
        // Only the last reply may be unfinished; all before it are whole and in step.
        if (i + 1 < framing.replies.size()) FUZZ_CHECK(reply.inStep);
        end = reply.bodyStart + reply.bodyLength;
        FUZZ_CHECK(end <= bytes.size());
    }
}

bool sameFraming(const Framing& a, const Framing& b) {
    if (a.outOfStep != b.outOfStep || a.replies.size() != b.replies.size()) return false;
    for (size_t i = 0; i < a.replies.size(); ++i) {
        const FramedReply &x = a.replies[i], &y = b.replies[i];
        if (x.start != y.start || x.bodyStart != y.bodyStart || x.bodyLength != y.bodyLength || x.whole != y.whole ||
            x.inStep != y.inStep || x.head.status != y.head.status || x.notModified != y.notModified)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t mode = input.byte();
    const size_t pieceSize = 1 + input.byte() % 64;
    const int requests = 1 + input.byte() % 8;
    const bool ended = mode & 1;
    if (mode & 2) {
        // Well-formed replies built from the input: each body's length in
        // one byte, its status 200 or 404, some after an interim reply.
        // Conditional requests may get a 304, whose announced length (any) is no body.
        std::string stream;
        std::vector<std::string> bodies;
        std::vector<bool> conditional, notModified;
        for (int i = 0; i < requests; ++i) {
            const std::uint8_t shape = input.byte();
            std::string body = input.text().substr(0, shape % 128);
            if (shape & 128) stream += "HTTP/1.1 100 Continue\r\n\r\n";
            conditional.push_back(shape & 2);
            if (shape & 4) {
                stream += "HTTP/1.1 304 Not Modified\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
                body.clear();
            } else {
                stream += std::string("HTTP/1.1 ") + (shape & 1 ? "404 Not Found" : "200 OK") + "\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
            }
            notModified.push_back((shape & 4) && (shape & 2));
            bodies.push_back(body);
        }
        Framing framing = frameReplies(stream, requests, true, kMaxBody, kMaxHead, pieceSize, conditional);
        checkFraming(stream, framing, requests);
        FUZZ_CHECK(!framing.outOfStep && framing.replies.size() == bodies.size());
        for (size_t i = 0; i < bodies.size(); ++i) {
            const FramedReply& reply = framing.replies[i];
            FUZZ_CHECK(reply.whole && reply.inStep);
            FUZZ_CHECK(stream.substr(reply.bodyStart, reply.bodyLength) == bodies[i]);
            FUZZ_CHECK(reply.notModified == notModified[i]);
        }
        return 0;
    }
    std::vector<bool> conditional;
    for (int i = 0; i < requests; ++i) conditional.push_back((mode >> (2 + i % 6)) & 1);
    std::string_view bytes = input.rest();
    Framing whole = frameReplies(bytes, requests, ended, kMaxBody, kMaxHead, 0, conditional);
    checkFraming(bytes, whole, requests);
    for (size_t i = 0; i < whole.replies.size(); ++i)
        FUZZ_CHECK(!whole.replies[i].notModified || conditional[i]);
    FUZZ_CHECK(sameFraming(whole, frameReplies(bytes, requests, ended, kMaxBody, kMaxHead, pieceSize, conditional)));
    return 0;
}
