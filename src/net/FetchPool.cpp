#include "net/FetchPool.h"

#include "net/SocketHttpDownloader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <windows.h>

namespace {

// A file asked for this often on connections that ended without answering
// fails: the host ends every connection at once.
constexpr int kMaxUnansweredTries = 3;

// Requests a connection keeps in flight (HTTP/1.1 pipelining): a first batch
// sent together, then one more for each reply that comes back in step, up to
// a bound that keeps a round trip of 150 ms at 20 Mbit/s busy over six
// connections with files of a few KiB. A round trip then costs the run a few
// times, not once per file. The first batch is the connection's share of the
// list, from two up to eight: six connections asking for eight files of 8 KiB
// each fill a round trip of 30 ms at 100 Mbit/s, and a short list goes out
// whole in the first round trip.
constexpr int kSmallestFirstBatch = 2;
constexpr int kLargestFirstBatch = 8;
constexpr int kMostInFlight = 32;
// Until the host has answered a request sent behind another, a silence after
// a reply may be a host that drops pipelined requests: the wait is this long,
// not the file's whole time-out, before they go again one at a time.
constexpr int kUnprovenWaitMs = 2000;
// A host from which no byte came on any connection for this many time-outs
// is given up: the files left fail at once rather than each after its tries.
constexpr int kSilentTimeOuts = 3;

// How the host takes requests sent ahead of their replies. Off: something
// sent ahead went unanswered or came back out of step; from then on every
// connection has one request in flight, as a plain kept-alive client.
enum class Pipelining { Unproven, Proven, Off };

// A request in flight on a connection.
struct Sent {
    std::size_t index;
    bool behind;  // sent while an earlier request on its connection was unanswered
};

// The queue the connections share, and the count of connections still taking
// from it. Taking, putting back and leaving happen under one lock, and no
// connection ends while a file may still come back, so a file put back always
// finds a connection that will take it.
class SharedQueue {
public:
    SharedQueue(const FetchJob& job, FetchReporter& reporter, const std::function<bool()>& stop, int connections)
        : job_(job), reporter_(reporter), stop_(stop), order_(marksOf(job)), tries_(job.items.size(), 0),
          asks_(job.items.size(), 0),
          started_(job.items.size(), false), live_(connections),
          firstBatch_(std::clamp(int((job.items.size() + std::size_t(connections) - 1) / std::size_t(connections)),
                                 kSmallestFirstBatch, kLargestFirstBatch)) {}

    // Requests a new connection sends together before the host is known to
    // answer requests sent ahead.
    int firstBatch() const { return firstBatch_; }

    // The next file for a connection; false when none is left, and the
    // connection has then ended. While files are out on other connections it
    // waits: one of them may come back to be asked for again.
    bool take(std::size_t& index) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopped() || givenUp_) failRestLocked();
            if (!again_.empty()) {
                index = again_.front();
                again_.pop_front();
                break;
            }
            if (std::optional<std::size_t> next = order_.next()) {
                index = *next;
                break;
            }
            if (out_ == 0) {
                --live_;
                changed_.notify_all();
                return false;
            }
            changed_.wait(lock);
        }
        startLocked(index);
        return true;
    }

    // The next file if one is ready now, for a connection that has files out
    // itself (it never waits: its own replies may be what releases the next).
    bool tryTake(std::size_t& index) {
        std::lock_guard lock(mutex_);
        if (stopped() || givenUp_) failRestLocked();
        if (!again_.empty()) {
            index = again_.front();
            again_.pop_front();
        } else if (std::optional<std::size_t> next = order_.next()) {
            index = *next;
        } else {
            return false;
        }
        startLocked(index);
        return true;
    }

    void finish(std::size_t index, FetchOutcome outcome) {
        std::lock_guard lock(mutex_);
        --out_;
        finishLocked(index, outcome);
        changed_.notify_all();
    }

    // Requests that the connection ended without answering, in the order
    // sent: they are asked for again first, in that order. charge: the
    // first one's reply was due, and it counts the request (a host that ends
    // every connection on some file fails that file alone, not the files
    // sent behind it). fallBack: the host gets one request in flight per
    // connection from now on.
    // asked: the requests went out (a batch never sent is not counted).
    // However a file came back, it is asked for kMaxUnansweredTries times at most.
    void putBack(const std::deque<Sent>& unanswered, bool charge, bool fallBack, bool asked = true) {
        std::lock_guard lock(mutex_);
        if (fallBack) pipelining_ = Pipelining::Off;
        for (auto sent = unanswered.rbegin(); sent != unanswered.rend(); ++sent) {
            --out_;
            if (!asked) --asks_[sent->index];
            bool due = charge && sent == std::prev(unanswered.rend());
            if ((due && ++tries_[sent->index] >= kMaxUnansweredTries) || asks_[sent->index] >= kMaxUnansweredTries ||
                givenUp_)
                finishLocked(sent->index, givenUp_ ? FetchOutcome::TimedOut : FetchOutcome::ConnectionLost);
            else
                again_.push_front(sent->index);
        }
        changed_.notify_all();
    }

    // A file sent again by the connection that had it out.
    void askedAgain(std::size_t index) {
        std::lock_guard lock(mutex_);
        ++asks_[index];
    }
    // Asked for fewer times than a file may be.
    bool mayAskAgain(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return asks_[index] < kMaxUnansweredTries;
    }

    // The tick count of the last byte any connection received.
    std::atomic<std::uint64_t>& heardAt() { return heardAt_; }
    // A wait for a reply ended without a byte: when none came on any
    // connection for a few time-outs, the host is given up.
    void silence(int timeoutSeconds) {
        std::uint64_t quietMs = GetTickCount64() - heardAt_.load(std::memory_order_relaxed);
        std::lock_guard lock(mutex_);
        if (quietMs >= std::uint64_t(kSilentTimeOuts) * std::uint64_t(timeoutSeconds) * 1000) givenUp_ = true;
    }

    Pipelining pipelining() const {
        std::lock_guard lock(mutex_);
        return pipelining_;
    }

    // A connection ended without a word after this many replies. The same
    // count twice: the host ends every connection so (once may be its idle
    // end), and later connections send no more than that, never racing the
    // host's end with a request it will not answer.
    void endedAfter(int replies) {
        std::lock_guard lock(mutex_);
        if (replies <= 0) return;
        if (++endedAfter_[std::min(replies, kMostInFlight)] < 2) return;
        limitLocked(replies);
        if (replies == 1) pipelining_ = Pipelining::Off;
    }
    // The host announced the end of a connection after this many replies.
    void repliesPerConnection(int replies) {
        std::lock_guard lock(mutex_);
        limitLocked(replies);
    }
    // Requests a connection may still send after sent ones: no bound when unknown.
    int leftOnConnection(int sent) const {
        std::lock_guard lock(mutex_);
        return mostPerConnection_ ? mostPerConnection_ - sent : kMostInFlight;
    }

    // A reply to a request sent behind another came back in step.
    void pipeliningWorks() {
        std::lock_guard lock(mutex_);
        if (pipelining_ == Pipelining::Unproven) pipelining_ = Pipelining::Proven;
    }

    // A connection that cannot go on ends when others remain; the last one stays.
    bool mayLeave() {
        std::lock_guard lock(mutex_);
        if (live_ <= 1) return false;
        --live_;
        return true;
    }

    // The last connection could not be made again: nothing can fetch the rest.
    void failRest() {
        std::lock_guard lock(mutex_);
        failRestLocked();
        --live_;
        changed_.notify_all();
    }

    void connected() {
        std::lock_guard lock(mutex_);
        ++connectionsUsed_;
    }

    FetchResult result() const {
        std::lock_guard lock(mutex_);
        return {failed_, connectionsUsed_, connectionsUsed_ == 0};
    }

private:
    void limitLocked(int replies) {
        if (replies > 0 && (!mostPerConnection_ || replies < mostPerConnection_)) mostPerConnection_ = replies;
    }

    static std::vector<FetchMark> marksOf(const FetchJob& job) {
        std::vector<FetchMark> marks;
        marks.reserve(job.items.size());
        for (const FetchItem& item : job.items) marks.push_back(item.mark);
        return marks;
    }

    void startLocked(std::size_t index) {
        ++out_;
        ++asks_[index];
        if (!started_[index]) {
            started_[index] = true;
            reporter_.fileStarting(index);
        }
    }

    // The run's stop: the caller's question, or the flag that also ends the
    // connections' waits.
    bool stopped() const { return (stop_ && stop_()) || (job_.stop && job_.stop->load()); }

    void finishLocked(std::size_t index, FetchOutcome outcome) {
        // A transfer that a stop cut off failed for the stop.
        if ((outcome == FetchOutcome::ConnectionLost || outcome == FetchOutcome::TimedOut ||
             outcome == FetchOutcome::Other) &&
            stopped())
            outcome = FetchOutcome::Stopped;
        const bool arrived = fileIsCurrent(outcome);
        if (!arrived) ++failed_;
        reporter_.fileDone(index, outcome);
        std::vector<std::size_t> dropped;
        order_.finished(index, arrived, dropped);
        // Never asked for: done without a start.
        for (std::size_t last : dropped) finishLocked(last, FetchOutcome::NotAsked);
    }

    // What the files left get when the run ends early.
    FetchOutcome endOfRunLocked() const {
        if (stopped()) return FetchOutcome::Stopped;
        return givenUp_ ? FetchOutcome::TimedOut : FetchOutcome::ConnectionLost;
    }

    void failRestLocked() {
        const FetchOutcome outcome = endOfRunLocked();
        while (!again_.empty()) {
            finishLocked(again_.front(), outcome);
            again_.pop_front();
        }
        // Files never asked for are done without a start.
        for (std::size_t index : order_.takeRest()) finishLocked(index, outcome);
    }

    const FetchJob& job_;
    FetchReporter& reporter_;
    const std::function<bool()>& stop_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> again_;
    FetchOrder order_;
    int out_ = 0;  // files being fetched on some connection
    std::vector<int> tries_;
    std::vector<int> asks_;  // requests for each file
    std::vector<bool> started_;
    int live_;
    int failed_ = 0;
    int connectionsUsed_ = 0;
    Pipelining pipelining_ = Pipelining::Unproven;
    int mostPerConnection_ = 0;  // replies the host gives one connection; 0: unknown
    std::atomic<std::uint64_t> heardAt_{GetTickCount64()};
    bool givenUp_ = false;  // the host stayed silent on every connection
    int endedAfter_[kMostInFlight + 1] = {};  // connections that ended without a word, by their replies
    const int firstBatch_;
};

bool openConnection(SocketHttpDownloader& downloader, const FetchJob& job) {
    downloader.close();
    if (job.stop && job.stop->load()) return false;
    return downloader.socket().create() && downloader.socket().bind(0) && downloader.connect(job.host, job.port);
}

// One connection's share of the run; made: the downloader is connected to the
// job's host already, and nothing was sent on it yet.
void runConnection(const FetchJob& job, SharedQueue& queue, const std::shared_ptr<CookieCache>& cookies,
                   SocketHttpDownloader& downloader, bool made) {
    using Outcome = SocketHttpDownloader::Outcome;
    downloader.shareCookies(cookies);
    downloader.setKeeper(job.keeper);
    downloader.socket().setStop(job.stop);
    downloader.setRecords(job.records);
    downloader.setHeardClock(&queue.heardAt());
    bool open = made || openConnection(downloader, job);
    bool answered = false;  // the host answered something on this connection
    int replies = 0;        // replies read on this connection
    int talkedUnasked = 0;  // new connections on which bytes came before any request
    // Requests may be sent ahead on this connection: its replies are read in step.
    bool ahead = queue.pipelining() != Pipelining::Off;
    const int firstBatch = queue.firstBatch();
    int window = firstBatch;
    std::deque<Sent> inFlight;  // in the order sent
    if (open) queue.connected();
    auto madeAnew = [&] {
        queue.connected();
        open = true;
        answered = false;
        replies = 0;
        ahead = queue.pipelining() != Pipelining::Off;
        window = firstBatch;
    };
    auto reopen = [&] {
        open = openConnection(downloader, job);
        if (open) madeAnew();
    };
    // Requests a host left unanswered when it ended a connection that had
    // answered: sent first on the next one, where the host answers them,
    // rather than wherever the shared queue would put them.
    std::deque<Sent> resend;
    auto giveBack = [&] {
        if (!resend.empty()) queue.putBack(resend, false, false);
        resend.clear();
    };
    for (;;) {
        if (!open) {
            giveBack();
            if (queue.mayLeave()) return;  // the others carry the queue
            if (!openConnection(downloader, job)) {
                queue.failRest();
                return;
            }
            madeAnew();
        }
        // Requests go out until the window is full; with none in flight the
        // connection waits for a file, and ends when none is left. While the
        // host has not answered a request sent behind another, the first batch
        // goes out together and nothing more until all of it is answered: a
        // host that drops the requests behind the first is then silent, never
        // answering a later request in their place.
        std::string batch;
        int batchCount = 0;
        std::vector<bool> batchConditional;  // which of the batch's requests ask only for a change
        const bool wasIdle = inFlight.empty();
        const Pipelining mode = ahead ? queue.pipelining() : Pipelining::Off;
        const int limit = mode == Pipelining::Off        ? 1
                          : mode == Pipelining::Proven   ? window
                          : inFlight.empty()             ? firstBatch
                                                         : 0;
        const int left = queue.leftOnConnection(replies + int(inFlight.size()));
        if (left <= 0 && inFlight.empty()) {
            // The host's share for one connection is used up: a new one.
            downloader.close();
            reopen();
            continue;
        }
        while (int(inFlight.size()) < limit && batchCount < left) {
            std::size_t index = 0;
            if (!resend.empty()) {
                index = resend.front().index;
                resend.pop_front();
                queue.askedAgain(index);
            } else if (inFlight.empty() ? !queue.take(index) : !queue.tryTake(index)) {
                break;
            }
            const FetchItem& item = job.items[index];
            try {
                bool conditional = false;
                std::string request = downloader.requestFor(item.url, item.destination, &conditional);
                if (request.empty()) {
                    queue.finish(index, downloader.lastFailure());
                    continue;
                }
                batchConditional.push_back(conditional);
                batch += request;
            } catch (const std::exception&) {
                // Out of memory on one file fails that file, never the process.
                batchConditional.resize(std::size_t(batchCount));
                queue.finish(index, FetchOutcome::Other);
                continue;
            }
            inFlight.push_back({index, !inFlight.empty()});
            ++batchCount;
        }
        if (inFlight.empty()) break;  // the queue is done: the connection has left it
        // Bytes that came while nothing was asked for (a reply sent unasked,
        // or one too many) would be read as the answer to this batch: the
        // connection is made anew. A host that talks first on every new
        // connection is given up like one that refuses them.
        if (wasIdle && !batch.empty() && !downloader.readyToSend()) {
            queue.putBack(inFlight, false, false, false);
            inFlight.clear();
            downloader.close();
            if (!answered && ++talkedUnasked >= kMaxUnansweredTries) {
                giveBack();
                if (queue.mayLeave()) return;
                queue.failRest();
                return;
            }
            reopen();
            continue;
        }

        const Sent head = inFlight.front();
        const bool unproven = queue.pipelining() == Pipelining::Unproven;
        // A pipelined request that the host may have dropped is waited for briefly.
        const bool briefWait = head.behind && answered && unproven;
        Outcome outcome = Outcome::NoReply;
        if (batch.empty() || downloader.sendRequests(batch, batchConditional, job.timeoutSeconds)) {
            try {
                const FetchItem& item = job.items[head.index];
                outcome = downloader.receiveReply(item.destination, job.timeoutSeconds,
                                                  briefWait ? kUnprovenWaitMs : 0, unproven ? kUnprovenWaitMs : 0,
                                                  item.url);
            } catch (const std::exception&) {
                // The connection may be out of step with its replies.
                downloader.close();
                outcome = Outcome::Failed;
            }
        }
        // A connection that answered before and then went silent on a
        // request sent alone failed this file.
        if (outcome == Outcome::Silent) queue.silence(job.timeoutSeconds);
        if (outcome == Outcome::Silent && answered && !head.behind) outcome = Outcome::Failed;
        if (outcome == Outcome::Done || outcome == Outcome::Current || outcome == Outcome::Failed) {
            inFlight.pop_front();
            answered = true;
            if (outcome != Outcome::Failed) {
                if (head.behind) queue.pipeliningWorks();
                window = std::min(window + 1, kMostInFlight);
            }
            ++replies;
            queue.finish(head.index, outcome == Outcome::Done      ? FetchOutcome::Arrived
                                     : outcome == Outcome::Current ? FetchOutcome::Current
                                                                   : downloader.lastFailure());
            if (downloader.socket().isOpen()) continue;
            // The reply ended the connection: announced ("Connection: close",
            // a host's limit per connection), or the reply broke off.
            bool announced = downloader.lastReplyEndedConnection();
            if (!announced && !downloader.silentAfterLastReply()) queue.endedAfter(replies);
            // Requests behind an announced end were never going to be read:
            // later connections send no more than the host answers on one.
            if (announced && !inFlight.empty()) queue.repliesPerConnection(replies);
            if (!inFlight.empty()) queue.putBack(inFlight, false, ahead && !announced);
            inFlight.clear();
            reopen();
            continue;
        }
        // NoReply, Silent, OutOfStep: the first request and those behind it
        // went unanswered. Ended before any answer: the host allows fewer
        // connections (a server that serves one connection at a time leaves
        // the others waiting). After some replies, on a request sent when
        // none was out: the host's limit per connection or its idle end.
        // A request sent behind another that went unanswered, a reply out of
        // step, or the last connection never answering a batch: the host
        // takes no requests ahead, and gets one in flight from now on.
        downloader.close();
        if (outcome == Outcome::NoReply) queue.endedAfter(replies);
        bool leaving = !answered && queue.mayLeave();
        bool fallBack = ahead && (head.behind || outcome == Outcome::OutOfStep ||
                                  (!answered && !leaving && inFlight.size() > 1));
        // A connection that answered before and then ended crossed the
        // host's end (its limit, its idle time): not the file's fault.
        if (outcome == Outcome::NoReply && answered) {
            if (fallBack) queue.putBack({}, false, true);
            for (const Sent& sent : inFlight) {
                if (queue.mayAskAgain(sent.index))
                    resend.push_back({sent.index, false});
                else
                    queue.putBack({sent}, false, false);
            }
        } else {
            queue.putBack(inFlight, true, fallBack);
        }
        inFlight.clear();
        if (leaving) {
            giveBack();
            return;
        }
        reopen();
    }
    downloader.close();
}

}  // namespace

// Starting a thread costs milliseconds under Wine, and the caller's own
// request for the list (the platform's HTTP object, with threads of its own)
// waits behind them: early connections are begun this long after the caller
// went on, or as soon as the list is there.
constexpr auto kListHeadStart = std::chrono::milliseconds(10);

// The connections of a run, each on a thread of its own that waits for the
// list and then takes its share, or closes when the list needs fewer
// connections or never comes. Early ones are begun by a starter thread, so
// that the caller goes on to fetch the list at once.
struct FetchConnections::State {
    struct Run {
        const FetchJob* job = nullptr;
        SharedQueue* queue = nullptr;
        std::shared_ptr<CookieCache> cookies;
        std::size_t connections = 0;  // slots from 0 that take part
    };

    State(const std::string& toHost, int toPort, int seconds) : host(toHost), port(toPort), timeoutSeconds(seconds) {}

    // Every connection is asked for before the first thread starts: their
    // round trips run side by side.
    void openEarly(std::size_t count) {
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, kListHeadStart, [this] { return listDue || ended; });
            if (ended) return;
        }
        early.resize(count);
        // A host name that cannot be resolved fails every connection alike,
        // and its look-up may take seconds: asked once, and not at all once
        // no list will come.
        bool begun = true;
        for (std::unique_ptr<SocketHttpDownloader>& downloader : early) {
            downloader = std::make_unique<SocketHttpDownloader>();
            SocketClient& socket = downloader->socket();
            begun = begun && !abandoned && socket.create() && socket.bind(0) && downloader->beginConnect(host, port);
            if (!begun) downloader->close();
        }
        if (!abandoned) startConnections(count);
    }

    void connection(std::size_t slot) {
        std::unique_ptr<SocketHttpDownloader> downloader =
            slot < early.size() ? std::move(early[slot]) : std::make_unique<SocketHttpDownloader>();
        bool made = downloader->socket().isOpen() &&
                    downloader->socket().finishConnect(timeoutSeconds * 1000, [this] { return abandoned.load(); });
        Run given;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return run.job || ended; });
            if (!run.job || slot >= run.connections) return;  // closed unused
            given = run;
        }
        // Made for another host, or ended by the host while the list was
        // being fetched (a host's wait for a first request is bounded): anew.
        made = made && given.job->host == host && given.job->port == port && downloader->socket().idle();
        if (!made) downloader->close();
        runConnection(*given.job, *given.queue, given.cookies, *downloader, made);
    }

    // Starts slots up to count; fewer when no more threads can be made.
    void startConnections(std::size_t count) {
        try {
            while (threads.size() < count) {
                std::size_t slot = threads.size();
                threads.emplace_back([this, slot] { connection(slot); });
            }
        } catch (const std::system_error&) {
            // The connections there are carry the run.
        }
    }

    // The threads that were started, once the starter is done.
    void joinAll() {
        if (starter.joinable()) starter.join();
        for (std::thread& t : threads) t.join();
        threads.clear();
    }

    // No list will come: connections being made are given up, the others close.
    void endAll() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        abandoned = true;
        changed.notify_all();
        joinAll();
    }

    const std::string host;
    const int port;
    const int timeoutSeconds;
    std::mutex mutex;
    std::condition_variable changed;
    Run run;
    bool listDue = false;  // the list is there: early connections are begun now
    bool ended = false;  // no list will come
    std::atomic<bool> abandoned{false};  // connections still being made are given up
    // Slot i's connection made ahead, until its thread takes it.
    std::vector<std::unique_ptr<SocketHttpDownloader>> early;
    std::thread starter;  // starts the early threads; threads is its own until it ends
    std::vector<std::thread> threads;
};

FetchConnections::FetchConnections(const std::string& host, int port, int count, int timeoutSeconds)
    : state_(std::make_unique<State>(host, port, timeoutSeconds)) {
    if (count <= 0) return;
    State& state = *state_;
    try {
        state.starter = std::thread([&state, count] { state.openEarly(std::size_t(count)); });
    } catch (const std::system_error&) {
        // The run makes its connections when its list comes.
    }
}

FetchConnections::~FetchConnections() { state_->endAll(); }

FetchResult FetchConnections::fetch(const FetchJob& job, FetchReporter& reporter, const std::function<bool()>& stop) {
    State& state = *state_;
    if (job.items.empty()) return {};
    if (state.starter.joinable()) {
        {
            std::lock_guard lock(state.mutex);
            state.listDue = true;
        }
        state.changed.notify_all();
        state.starter.join();
    }
    std::size_t wanted = std::min<std::size_t>(std::size_t(std::max(job.connections, 1)), job.items.size());
    state.startConnections(wanted);
    const std::size_t connections = std::min(wanted, state.threads.size());
    SharedQueue queue(job, reporter, stop, int(std::max<std::size_t>(connections, 1)));
    auto cookies = std::make_shared<CookieCache>();
    {
        std::lock_guard lock(state.mutex);
        state.run = {&job, &queue, cookies, connections};
    }
    state.changed.notify_all();
    if (connections == 0) {
        // Not even one thread could be made: this one carries the run.
        SocketHttpDownloader downloader;
        runConnection(job, queue, cookies, downloader, false);
    } else {
        // The cookie store is slow to ask (milliseconds under Wine): its
        // answers for the folders of the queue are fetched ahead, beside the
        // transfers.
        try {
            for (const FetchItem& item : job.items) cookies->forAddress(item.url);
        } catch (const std::exception&) {
            // The connections ask the store themselves.
        }
    }
    state.joinAll();
    return queue.result();
}

FetchResult fetchFiles(const FetchJob& job, FetchReporter& reporter, const std::function<bool()>& stop) {
    return FetchConnections(job.host, job.port, 0, job.timeoutSeconds).fetch(job, reporter, stop);
}
