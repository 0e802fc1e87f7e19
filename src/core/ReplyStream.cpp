#include "core/ReplyStream.h"

#include <algorithm>

namespace {

// What every reply of an HTTP/1.x server starts with; enough of it to tell a
// reply from the middle of a body.
constexpr std::string_view kStatusStart = "HTTP/1.";

// The bytes so far agree with the start of a status line.
bool mayStartReply(std::string_view head) {
    std::size_t n = std::min(head.size(), kStatusStart.size());
    return head.substr(0, n) == kStatusStart.substr(0, n);
}

}  // namespace

void ReplyStream::reset() {
    inFlight_ = 0;
    headText_.clear();
    headDone_ = inBody_ = waiting_ = broken_ = notModified_ = false;
    conditional_.clear();
    remaining_ = 0;
    head_ = {};
    used_ = replyStart_ = 0;
}

ReplyStream::Step ReplyStream::next(std::string_view& piece, std::string_view& body) {
    body = {};
    for (;;) {
        if (broken_) return Step::OutOfStep;
        if (inBody_) {
            if (remaining_ == 0) {
                inBody_ = false;
                waiting_ = true;
                --inFlight_;
                if (!conditional_.empty()) conditional_.pop_front();
                headText_.clear();
                headDone_ = false;
                replyStart_ = used_;
                return Step::Whole;
            }
            if (piece.empty()) return Step::More;
            std::size_t take = std::size_t(std::min<unsigned long long>((unsigned long long)remaining_, piece.size()));
            body = piece.substr(0, take);
            piece.remove_prefix(take);
            used_ += take;
            remaining_ -= (long long)take;
            return Step::Body;
        }
        if (!headDone_) {
            if (piece.empty()) return Step::More;
            // A byte nobody asked for: a reply too many, or one sent unasked.
            if (inFlight_ == 0) return broken();
            const std::size_t old = headText_.size();
            const std::size_t take = std::min(piece.size(), maxHead_ + 4 - std::min(old, maxHead_ + 4));
            headText_.append(piece.substr(0, take));
            const std::size_t end = headText_.find("\r\n\r\n", old >= 3 ? old - 3 : 0);
            if (end != std::string::npos) {
                const std::size_t usedHere = end + 4 - old;
                piece.remove_prefix(usedHere);
                used_ += usedHere;
                headText_.resize(end + 2);
                headDone_ = true;
            } else {
                piece.remove_prefix(take);
                used_ += take;
            }
            if (!mayStartReply(headText_)) return broken();
            if (!headDone_ && headText_.size() > maxHead_) return broken();
            if (waiting_ && (headDone_ || headText_.size() >= kStatusStart.size())) {
                waiting_ = false;
                return Step::InStep;
            }
            if (!headDone_) return Step::More;
        }
        if (waiting_) {
            waiting_ = false;
            return Step::InStep;
        }
        std::optional<ReplyHead> parsed = parseReplyHead(headText_, maxBody_);
        // Chunks, or a reply without a length, end only where the host says:
        // nothing after them could be read in step.
        if (!parsed || parsed->status == 0 || parsed->transferEncoded) return broken();
        headText_.clear();
        headDone_ = false;
        // An interim reply (100 Continue) has no body; the final one follows.
        if (parsed->status < 200 && parsed->status != 101) {
            replyStart_ = used_;
            continue;
        }
        if (parsed->status < 200) return broken();
        if (parsed->status == 204 || parsed->status == 304) parsed->contentLength = 0;
        notModified_ = parsed->status == 304 && !conditional_.empty() && conditional_.front();
        if (parsed->contentLength < 0) return broken();
        head_ = *parsed;
        remaining_ = head_.contentLength;
        inBody_ = true;
        return Step::Head;
    }
}

bool ReplyStream::ended() {
    bool inStep = waiting_ && headText_.empty() && !broken_;
    waiting_ = false;
    return inStep;
}

Framing frameReplies(std::string_view bytes, int requests, bool ended, long long maxBody, std::size_t maxHead,
                     std::size_t pieceSize, const std::vector<bool>& conditional) {
    Framing framing;
    ReplyStream stream(maxBody, maxHead);
    for (int i = 0; i < requests; ++i) stream.sentConditional(std::size_t(i) < conditional.size() && conditional[i]);
    const std::size_t size = pieceSize ? pieceSize : std::max<std::size_t>(bytes.size(), 1);
    std::size_t at = 0;
    bool awaiting = false;  // the last reply is whole, what follows it unknown
    auto settle = [&](bool inStep) {
        if (awaiting) framing.replies.back().inStep = inStep;
        awaiting = false;
    };
    for (;;) {
        std::string_view piece = bytes.substr(at, std::min(size, bytes.size() - at));
        at += piece.size();
        std::string_view body;
        ReplyStream::Step step;
        while ((step = stream.next(piece, body)) != ReplyStream::Step::More) {
            if (step == ReplyStream::Step::OutOfStep) {
                framing.outOfStep = true;
                settle(false);
                return framing;
            }
            if (step == ReplyStream::Step::Head) {
                FramedReply reply;
                reply.start = stream.replyStart();
                reply.head = stream.head();
                reply.notModified = stream.notModified();
                reply.bodyStart = stream.used();
                framing.replies.push_back(reply);
            } else if (step == ReplyStream::Step::Body) {
                framing.replies.back().bodyLength += body.size();
            } else if (step == ReplyStream::Step::Whole) {
                framing.replies.back().whole = true;
                awaiting = true;
            } else if (step == ReplyStream::Step::InStep) {
                settle(true);
            }
        }
        if (at >= bytes.size()) break;
    }
    if (ended) settle(stream.ended());
    return framing;
}
