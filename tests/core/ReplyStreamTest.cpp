#include "core/ReplyStream.h"

#include <gtest/gtest.h>

namespace {

std::string reply(const std::string& body, const std::string& status = "200 OK", long long announced = -1) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " +
           std::to_string(announced >= 0 ? announced : (long long)body.size()) + "\r\n\r\n" + body;
}

// What each reply of a stream gave its request: its body when it is known to
// be in step, "?" when whole but not yet known, "..." when still coming.
struct Expected {
    std::vector<std::string> bodies;
    bool outOfStep;
};

std::vector<std::string> bodiesOf(std::string_view bytes, const Framing& framing) {
    std::vector<std::string> bodies;
    for (const FramedReply& r : framing.replies)
        bodies.push_back(!r.whole ? "..." : !r.inStep ? "?" : std::string(bytes.substr(r.bodyStart, r.bodyLength)));
    return bodies;
}

TEST(ReplyStream, RepliesInStepWithTheRequests) {
    struct Case {
        const char* name;
        std::string bytes;
        int requests;
        bool ended;  // nothing came after the bytes
        Expected expected;
    } cases[] = {
        {"two in step", reply("one") + reply("two"), 2, true, {{"one", "two"}, false}},
        {"the last waits for what follows", reply("one") + reply("two"), 3, false, {{"one", "?"}, false}},
        {"a status line begun is enough", reply("one") + "HTTP/1.", 2, false, {{"one"}, false}},
        {"but not its first bytes", reply("one") + "HTTP", 2, false, {{"?"}, false}},
        {"an unfinished body", reply("one") + reply("two").substr(0, 40), 2, false, {{"one", "..."}, false}},
        {"an error reply is read to its end", reply("gone", "404 Not Found") + reply("two"), 2, true,
         {{"gone", "two"}, false}},
        {"interim replies are stepped over", "HTTP/1.1 100 Continue\r\n\r\n" + reply("one"), 1, true, {{"one"}, false}},
        {"no body for 204 whatever it says", reply("", "204 No Content", 5) + reply("two"), 2, true,
         {{"", "two"}, false}},
        // A length that takes in the start of the next reply: neither is in step.
        {"a length too long", reply("one", "200 OK", 13) + reply("two") + reply("three"), 3, true, {{"?"}, true}},
        {"a length too short", reply("one", "200 OK", 2) + reply("two"), 2, true, {{"?"}, true}},
        // Bytes nobody asked for: a reply too many, or one before any request.
        {"a reply too many", reply("one") + reply("EVIL"), 1, true, {{"?"}, true}},
        {"a reply unasked", reply("EVIL"), 0, true, {{}, true}},
        // Framed otherwise than by a length: nothing after it could be read in step.
        {"chunks beside a length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
         1, true, {{}, true}},
        {"chunks however spelt", "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING :chunked\r\nContent-Length: 1\r\n\r\nx", 1, true,
         {{}, true}},
        {"no length", "HTTP/1.1 200 OK\r\n\r\nbody", 1, true, {{}, true}},
        {"no status line", "ICY 200 OK\r\nContent-Length: 1\r\n\r\nx", 1, true, {{}, true}},
        {"a head without end", "HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'x'), 1, false, {{}, true}},
    };
    for (const Case& c : cases) {
        for (size_t pieceSize : {size_t(0), size_t(1), size_t(7)}) {
            Framing framing = frameReplies(c.bytes, c.requests, c.ended, 1 << 20, 4096, pieceSize);
            EXPECT_EQ(bodiesOf(c.bytes, framing), c.expected.bodies) << c.name << " in pieces of " << pieceSize;
            EXPECT_EQ(framing.outOfStep, c.expected.outOfStep) << c.name << " in pieces of " << pieceSize;
        }
    }
}

// A 304 ends at its blank line whatever length it announces (nginx sends
// none, others the file's), so the reply after it is read from its first
// byte; it answers only a conditional request.
TEST(ReplyStream, NotModifiedHasNoBodyAndAnswersOnlyConditionalRequests) {
    const std::string notModified = "HTTP/1.1 304 Not Modified\r\nETag: \"e\"\r\n\r\n";
    const std::string notModifiedLong = "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\nETag: \"e\"\r\n\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<bool> conditional;
        std::vector<std::string> bodies;
        std::vector<bool> notModified;
    } cases[] = {
        {"between two files", reply("one") + notModified + reply("three"), {false, true, false},
         {"one", "", "three"}, {false, true, false}},
        {"announcing a length", notModifiedLong + reply("two") + notModifiedLong, {true, false, true},
         {"", "two", ""}, {true, false, true}},
        {"two in a row", notModified + notModifiedLong, {true, true}, {"", ""}, {true, true}},
        // Still read without a body, so the reply after it stays in step;
        // the downloader fails the file it was no answer for.
        {"to a request that was not conditional", notModifiedLong + reply("two"), {false, false}, {"", "two"},
         {false, false}},
        {"after an interim reply", "HTTP/1.1 100 Continue\r\n\r\n" + notModified, {true}, {""}, {true}},
    };
    for (const Case& c : cases) {
        for (size_t pieceSize : {size_t(0), size_t(1), size_t(5)}) {
            Framing framing = frameReplies(c.bytes, int(c.conditional.size()), true, 1 << 20, 4096, pieceSize,
                                           c.conditional);
            EXPECT_FALSE(framing.outOfStep) << c.name;
            EXPECT_EQ(bodiesOf(c.bytes, framing), c.bodies) << c.name << " in pieces of " << pieceSize;
            std::vector<bool> flags;
            for (const FramedReply& r : framing.replies) flags.push_back(r.notModified);
            EXPECT_EQ(flags, c.notModified) << c.name << " in pieces of " << pieceSize;
        }
    }
}

// The downloader's use: a body handed over as it comes, never copied, and
// the reply's start among the bytes fed.
TEST(ReplyStream, BodiesAreViewsIntoThePiecesFed) {
    ReplyStream stream(1 << 20, 4096);
    stream.sent(1);
    std::string bytes = reply("abcdef");
    std::string_view piece = bytes, body;
    EXPECT_EQ(stream.next(piece, body), ReplyStream::Step::Head);
    EXPECT_EQ(stream.head().contentLength, 6);
    EXPECT_EQ(stream.next(piece, body), ReplyStream::Step::Body);
    EXPECT_EQ(body, "abcdef");
    EXPECT_EQ(body.data(), bytes.data() + bytes.size() - 6);
    EXPECT_EQ(stream.next(piece, body), ReplyStream::Step::Whole);
    EXPECT_TRUE(stream.waiting());
    EXPECT_EQ(stream.next(piece, body), ReplyStream::Step::More);
    EXPECT_TRUE(stream.ended());
    EXPECT_EQ(stream.inFlight(), 0);
}

}  // namespace
