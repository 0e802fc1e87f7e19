#include "net/FetchPool.h"

#include "net/SocketHttpDownloader.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A file asked for this often on connections that ended without answering
// fails: the host ends every connection at once.
constexpr int kMaxUnansweredTries = 3;

// The queue the connections share, and the count of connections still taking
// from it. Taking, putting back and leaving happen under one lock, and no
// connection ends while a file may still come back, so a file put back always
// finds a connection that will take it.
class SharedQueue {
public:
    SharedQueue(const FetchJob& job, FetchReporter& reporter, const std::function<bool()>& stop, int connections)
        : job_(job), reporter_(reporter), stop_(stop), order_(marksOf(job)), tries_(job.items.size(), 0),
          started_(job.items.size(), false), live_(connections) {}

    // The next file for a connection; false when none is left, and the
    // connection has then ended. While files are out on other connections it
    // waits: one of them may come back to be asked for again.
    bool take(std::size_t& index) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stop_ && stop_()) failRestLocked();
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
        ++out_;
        if (!started_[index]) {
            started_[index] = true;
            reporter_.fileStarting(index);
        }
        return true;
    }

    void finish(std::size_t index, bool arrived) {
        std::lock_guard lock(mutex_);
        --out_;
        finishLocked(index, arrived);
        changed_.notify_all();
    }

    // The file's connection ended before any reply: another connection asks again.
    void putBack(std::size_t index) {
        std::lock_guard lock(mutex_);
        --out_;
        if (++tries_[index] >= kMaxUnansweredTries)
            finishLocked(index, false);
        else
            again_.push_front(index);
        changed_.notify_all();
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
    static std::vector<FetchMark> marksOf(const FetchJob& job) {
        std::vector<FetchMark> marks;
        marks.reserve(job.items.size());
        for (const FetchItem& item : job.items) marks.push_back(item.mark);
        return marks;
    }

    void finishLocked(std::size_t index, bool arrived) {
        if (!arrived) ++failed_;
        reporter_.fileDone(index, arrived);
        std::vector<std::size_t> dropped;
        order_.finished(index, arrived, dropped);
        // Never asked for: done without a start.
        for (std::size_t last : dropped) finishLocked(last, false);
    }

    void failRestLocked() {
        while (!again_.empty()) {
            finishLocked(again_.front(), false);
            again_.pop_front();
        }
        // Files never asked for are done without a start.
        for (std::size_t index : order_.takeRest()) finishLocked(index, false);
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
    std::vector<bool> started_;
    int live_;
    int failed_ = 0;
    int connectionsUsed_ = 0;
};

bool openConnection(SocketHttpDownloader& downloader, const FetchJob& job) {
    downloader.close();
    return downloader.socket().create() && downloader.socket().bind(0) && downloader.connect(job.host, job.port);
}

void runConnection(const FetchJob& job, SharedQueue& queue, const std::shared_ptr<CookieCache>& cookies) {
    SocketHttpDownloader downloader;
    downloader.shareCookies(cookies);
    downloader.setKeeper(job.keeper);
    bool open = openConnection(downloader, job);
    bool answered = false;  // the host answered something on this connection
    if (open) queue.connected();
    for (;;) {
        if (!open) {
            if (queue.mayLeave()) return;  // the others carry the queue
            if (!openConnection(downloader, job)) {
                queue.failRest();
                return;
            }
            queue.connected();
            open = true;
            answered = false;
        }
        std::size_t index = 0;
        if (!queue.take(index)) break;
        const FetchItem& item = job.items[index];
        using Outcome = SocketHttpDownloader::Outcome;
        Outcome outcome = Outcome::Failed;
        try {
            outcome = downloader.fetchOnce(item.url, item.destination, job.timeoutSeconds);
        } catch (const std::exception&) {
            // Out of memory on one file fails that file, never the process;
            // the connection may be out of step with its replies.
            downloader.close();
        }
        if (outcome == Outcome::Done || outcome == Outcome::Failed || (outcome == Outcome::Silent && answered)) {
            // A connection that answered before and then went silent failed
            // this file; the downloader connects anew for the next one.
            answered = outcome != Outcome::Silent;
            queue.finish(index, outcome == Outcome::Done);
            continue;
        }
        queue.putBack(index);
        // Ended or silent from the start: the host allows fewer connections
        // (a server that serves one connection at a time leaves the others
        // waiting). After some replies it is the host's per-connection limit:
        // connect again.
        if (!answered && queue.mayLeave()) return;
        answered = false;
        open = openConnection(downloader, job);
        if (open) queue.connected();
    }
    downloader.close();
}

}  // namespace

FetchResult fetchFiles(const FetchJob& job, FetchReporter& reporter, const std::function<bool()>& stop) {
    if (job.items.empty()) return {};
    int connections = int(std::min<std::size_t>(std::size_t(std::max(job.connections, 1)), job.items.size()));
    SharedQueue queue(job, reporter, stop, connections);
    auto cookies = std::make_shared<CookieCache>();
    // The cookie store is slow to ask (milliseconds under Wine): its answers
    // for the folders of the queue are fetched ahead, beside the transfers.
    std::vector<std::string> urls;
    urls.reserve(job.items.size());
    for (const FetchItem& item : job.items) urls.push_back(item.url);
    std::thread lookAhead([&] {
        try {
            cookies->lookAhead(urls);
        } catch (const std::exception&) {
            // The connections ask the store themselves.
        }
    });
    std::vector<std::thread> others;
    for (int i = 1; i < connections; ++i) others.emplace_back([&] { runConnection(job, queue, cookies); });
    runConnection(job, queue, cookies);
    for (std::thread& t : others) t.join();
    lookAhead.join();
    return queue.result();
}
