#pragma once
// Fetches files one after the other over one kept-alive HTTP connection.
// A file is replaced only by the complete body of a 200 reply, framed by its
// length and followed by nothing out of step: any failure leaves the
// destination exactly as it was. With a record of what was fetched, a file
// still as it was fetched is asked for conditionally, and a 304 to that
// request leaves it in place as current. A connection that the server ended, or on
// which bytes came that nobody asked for, is made again; one that failed
// mid-reply is closed, never reused out of step.
#include "common/FileIo.h"
#include "core/ReplyStream.h"
#include "net/FetchOutcome.h"
#include "net/ProxyRoute.h"
#include "net/FetchRecordStore.h"
#include "net/SocketClient.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// The cookie store's answers per folder address. Asking the store costs more
// than fetching a small file, so one answer per folder serves a whole run, and
// the connections of one run share it.
class CookieCache {
public:
    std::string forAddress(const std::string& url);
    void clear();

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_future<std::string>> byFolder_;
};

class SocketHttpDownloader {
public:
    // How one request ended. NoReply: the connection ended before any byte of
    // the reply (a server's idle or per-connection limit); the file may be
    // asked for again on a new connection. Silent: the wait for the reply
    // ended without a byte (the connection is then closed). Failed: the file
    // did not arrive. OutOfStep (receiveReply only): what came, or what came
    // after it, cannot be the reply to this request (its status line, no
    // length, a chunked body, an earlier reply longer or shorter than
    // announced, a reply nobody asked for); the connection is closed and the
    // request counts as unanswered. Current: a 304 to a conditional request;
    // the file there is the host's, and nothing was written.
    enum class Outcome { Done, Failed, NoReply, Silent, OutOfStep, Current };

    SocketHttpDownloader();
    virtual ~SocketHttpDownloader() = default;

    SocketClient& socket() { return socket_; }
    // A new connection also forgets the cookies looked up for the last one.
    virtual bool connect(const std::string& host, int port = 80);
    // The same in two steps (see SocketClient): begun here, finished through socket().
    bool beginConnect(const std::string& host, int port);
    // progress, when given, gets the percentage of the announced length.
    virtual bool download(const std::string& url, const std::string& destination, int timeoutSeconds = 15,
                          int* progress = nullptr);
    virtual void close() { closeConnection(); }
    // Told before each file is written in place of the one there; none by default.
    void setKeeper(FileKeeper* keeper) { keeper_ = keeper; }
    // Asked before each request, told after each file that landed; none by default.
    void setRecords(FetchRecordStore* records) { records_ = records; }
    // Set to the tick count (GetTickCount64) whenever bytes come; none by default.
    void setHeardClock(std::atomic<std::uint64_t>* heardAt) { heardAt_ = heardAt; }
    // One request on the current connection, without asking again on a new
    // one when it ends unanswered (callers with several connections decide).
    Outcome fetchOnce(const std::string& url, const std::string& destination, int timeoutSeconds = 15,
                      int* progress = nullptr);
    // Connections of one run share their cookie look-ups; connect then keeps them.
    void shareCookies(std::shared_ptr<CookieCache> cache) {
        cookies_ = std::move(cache);
        sharedCookies_ = true;
    }

    // Requests sent ahead of their replies on one connection (HTTP/1.1
    // pipelining), the replies read strictly in the order sent. The request
    // fetchOnce would send for url, or empty when it cannot be asked for;
    // conditional, when given, tells whether it asks only for a change.
    std::string requestFor(const std::string& url, const std::string& destination, bool* conditional = nullptr) {
        return prepare(url, destination, conditional);
    }
    // count requests, one after the other. False when the connection is
    // gone; it is then closed.
    bool sendRequests(const std::string& requests, int count, int timeoutSeconds);
    // The same for requests of which some were conditional, one flag each in the order sent.
    bool sendRequests(const std::string& requests, const std::vector<bool>& conditional, int timeoutSeconds);
    // Nothing came on the connection that no request asked for, and nothing
    // is left over from the last reply: requests may go out on it.
    bool readyToSend() { return socket_.isOpen() && carry_.empty() && socket_.idle(); }
    // Reads the reply to the oldest request not answered yet into destination;
    // a reply that cannot be read in step is OutOfStep. The file lands only
    // once what follows the reply is in step: the next reply's status line
    // right after it, or nothing at all. firstByteMs, when given, bounds the
    // wait for the reply's first byte below the time-out; nextFirstByteMs the
    // wait for the next reply's, when requests are left in flight. url: the
    // address asked for, for the record.
    Outcome receiveReply(const std::string& destination, int timeoutSeconds, int firstByteMs = 0,
                         int nextFirstByteMs = 0, const std::string& url = {});
    // Why the last request that was Failed did not bring its file.
    FetchOutcome lastFailure() const { return failure_; }
    // The last reply said "Connection: close": the connection ended after it.
    bool lastReplyEndedConnection() const { return closeAnnounced_; }
    // The host stayed silent after the last reply, with requests left in
    // flight: the connection was closed here, not by the host.
    bool silentAfterLastReply() const { return silentAfter_; }

    // The request as sent, for a path (absolute through a proxy) and cookies
    // (exposed for tests); condition: the header line of a conditional
    // request, or empty.
    static std::string requestText(const std::string& host, const std::string& path, const std::string& cookies,
                                   const std::string& condition = {});
    // The path part of an address, as the request carries it.
    static std::string requestPath(const std::string& url);

private:
    // The request for url, or empty when url is not an "http://" address or
    // the destination's folder cannot be made.
    std::string prepare(const std::string& url, const std::string& destination, bool* conditional = nullptr);
    Outcome exchange(const std::string& url, const std::string& destination, int timeoutSeconds, int* progress);
    // askAgain: a reply out of step is OutOfStep (the caller asks again), not
    // Failed. file: made here when a 200 comes, unless the caller made it.
    Outcome readReply(const std::string& url, const std::string& destination, std::optional<ReplacementFile>& file,
                      int timeoutSeconds, int* progress, bool askAgain, int firstByteMs, int nextFirstByteMs);
    // After a whole reply: whether what follows it is in step, reading as
    // far as it takes to know.
    bool followedInStep(int timeoutSeconds, int nextFirstByteMs);
    bool reconnect();
    // What a new connection to host starts from.
    void startAnew(const std::string& host, int port);
    void closeConnection() {
        socket_.close();
        carry_.clear();
        stream_.reset();
    }

    std::string host_;
    SocketRoute route_;  // where the socket connects: the host or its proxy
    std::shared_ptr<CookieCache> cookies_;
    bool sharedCookies_ = false;
    int port_ = 80;
    SocketClient socket_;
    FileKeeper* keeper_ = nullptr;
    FetchRecordStore* records_ = nullptr;
    std::atomic<std::uint64_t>* heardAt_ = nullptr;
    // Folders this downloader has made or found: a queue holds many files of
    // each folder, and under Wine each look costs as much as a small write.
    std::unordered_set<std::string> madeFolders_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::string pending_;
    // Bytes received after the last reply's body: the start of the next reply.
    std::string carry_;
    // Where the replies of this connection stand against its requests.
    ReplyStream stream_;
    bool closeAnnounced_ = false;
    bool silentAfter_ = false;
    FetchOutcome failure_ = FetchOutcome::Other;
};
