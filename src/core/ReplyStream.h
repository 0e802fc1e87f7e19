#pragma once
// The replies of one connection, read in the order their requests were sent
// (HTTP/1.1 pipelining). Fed the bytes as they come, in pieces of any size,
// it tells where each reply's head ends, which bytes are its body, and
// whether the bytes after a reply are still in step with the requests: a
// reply is known to be its request's own only once the next reply's status
// line begins right after it, or nothing follows it. Interim replies (1xx)
// are stepped over. It never copies a body. A 304 has no body whatever its
// head announces; it answers its request only when that request was
// conditional (notModified()).
#include "core/ReplyHead.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class ReplyStream {
public:
    enum class Step {
        More,       // the piece is used up
        Head,       // a final reply's head was read: head()
        Body,       // bytes of the current reply's body, never past its length
        Whole,      // the current reply's body is complete; it waits for what follows
        InStep,     // the next reply's status line begins right after the last whole reply
        OutOfStep,  // what came cannot be the reply to a request sent; nothing more is read
    };

    ReplyStream(long long maxBody, std::size_t maxHead) : maxBody_(maxBody), maxHead_(maxHead) {}

    // A new connection: nothing sent, nothing received.
    void reset();
    // Requests sent on the connection; conditional ones may be answered 304.
    void sent(int requests) {
        inFlight_ += requests;
        conditional_.insert(conditional_.end(), std::size_t(requests > 0 ? requests : 0), false);
    }
    void sentConditional(bool conditional) {
        ++inFlight_;
        conditional_.push_back(conditional);
    }
    // Requests not yet answered by a whole reply.
    int inFlight() const { return inFlight_; }
    // The next step for piece, with what it used removed; body: the bytes of a Body step.
    Step next(std::string_view& piece, std::string_view& body);
    // The head of the reply under way, from its Head step on. Replies without
    // a body (204, 304) have length 0, whatever they announce.
    const ReplyHead& head() const { return head_; }
    // The reply under way is a 304 to a conditional request: the local copy
    // is current. A 304 to a request that was not conditional is no answer
    // to it (it is still read without a body, so what follows stays in step).
    bool notModified() const { return notModified_; }
    // The last reply is whole and nothing is known yet of what follows it.
    bool waiting() const { return waiting_; }
    // Nothing follows: the connection ended, or stays silent, right after
    // what was fed. True when that puts the last whole reply in step (no byte
    // of anything after it had come).
    bool ended();
    // Bytes fed so far.
    std::size_t used() const { return used_; }
    // Where the reply under way starts among the bytes fed (its status line).
    std::size_t replyStart() const { return replyStart_; }

private:
    Step broken() {
        broken_ = true;
        waiting_ = false;
        return Step::OutOfStep;
    }

    const long long maxBody_;
    const std::size_t maxHead_;
    int inFlight_ = 0;
    std::string headText_;  // the head being read, up to its blank line
    bool headDone_ = false;
    bool inBody_ = false;
    bool waiting_ = false;
    bool broken_ = false;
    bool notModified_ = false;
    long long remaining_ = 0;
    // For each request in flight, oldest first: whether it was conditional.
    std::deque<bool> conditional_;
    ReplyHead head_;
    std::size_t used_ = 0;
    std::size_t replyStart_ = 0;
};

// All the bytes one connection received after requests were sent on it, cut
// into replies as ReplyStream reads them (fed in pieces of pieceSize bytes,
// all at once when 0). ended: nothing came after these bytes. conditional:
// which of the requests were conditional, the first ones; none when empty.
struct FramedReply {
    std::size_t start = 0;      // the status line
    ReplyHead head;
    std::size_t bodyStart = 0;  // the body as far as it came
    std::size_t bodyLength = 0;
    bool whole = false;
    bool inStep = false;        // whole, and what follows it is in step: its bytes are its request's own
    bool notModified = false;   // a 304 to a conditional request
};
struct Framing {
    std::vector<FramedReply> replies;  // in the order of the requests
    bool outOfStep = false;
};
Framing frameReplies(std::string_view bytes, int requests, bool ended, long long maxBody, std::size_t maxHead,
                     std::size_t pieceSize = 0, const std::vector<bool>& conditional = {});
