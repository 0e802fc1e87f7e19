#pragma once
// Fetches a list of files from one host over several kept-alive connections
// at once. Each connection sends the socket downloader's own request and
// lands each file through a temporary file and a rename; the connections take
// files from one queue, so a slow file never holds up the others and a round
// trip of one connection overlaps the transfers (and disk writes) of the rest.
//
// Each connection sends several requests ahead of their replies (HTTP/1.1
// pipelining) and reads the replies strictly in the order sent, so a round
// trip is paid once per window of files instead of once per file. A reply
// that cannot be read in step ends its connection; what was sent and not
// answered is asked for again on a new connection, and a host that drops or
// confuses requests sent ahead gets one request in flight from then on. A
// file's reply is only ever its own, and each file lands at most once.
//
// A host that refuses extra connections, or ends one before answering its
// first request, is left with fewer, down to one; the files involved are asked
// for again on another connection, never failed for that alone.
#include "common/FileIo.h"
#include "net/FetchOrder.h"
#include "net/FetchOutcome.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FetchRecordStore;

struct FetchItem {
    std::string url;          // "http://" address on the job's host
    std::string destination;  // local file path
    // A group's last file is asked for only once every other file of the
    // group arrived; when one failed, it fails without being asked for.
    FetchMark mark;
};

struct FetchJob {
    std::string host;
    int port = 80;
    std::vector<FetchItem> items;
    // As many as browsers keep to one host: enough to hide a round trip of
    // 30 ms behind the transfers of a typical plug-in file mix.
    int connections = 6;
    int timeoutSeconds = 15;
    FileKeeper* keeper = nullptr;  // told before each file replaces the one there
    // Set from any thread to stop the run: the waits for bytes under way end
    // within a tenth of a second, the files not whole are left as they were.
    const std::atomic<bool>* stop = nullptr;
    // Files still as they were fetched are asked for only if they changed; none by default.
    FetchRecordStore* records = nullptr;
};

// Called from the connections' threads, one call at a time.
class FetchReporter {
public:
    virtual ~FetchReporter() = default;
    // Before a file is first asked for.
    virtual void fileStarting(std::size_t index) = 0;
    // Once per file, in the order they finish; files that fail without being
    // asked for (no connection, a stop) have no start.
    virtual void fileDone(std::size_t index, FetchOutcome outcome) = 0;
};

struct FetchResult {
    int failed = 0;
    int connectionsUsed = 0;    // connections that were made at all
    bool connectFailed = false; // not even one connection could be made
};

// Blocks until every item is done; stop, when given, is asked before each file
// and ends the run early (the files not fetched count as failed).
FetchResult fetchFiles(const FetchJob& job, FetchReporter& reporter, const std::function<bool()>& stop = {});

// The connections of a run opened before its list of files is known: a run
// opens them while it fetches that list, so that their set-up (a round trip,
// and the start of a thread each) overlaps the wait for the list instead of
// following it. Each connection then fetches from the list as fetchFiles
// does. Ended without a list (it failed, nothing needs fetching), they close
// with no request sent. One that the host ended meanwhile is made anew.
class FetchConnections {
public:
    FetchConnections(const std::string& host, int port, int count, int timeoutSeconds = 15);
    // Closes what no list used, after giving up the connections still being made.
    ~FetchConnections();
    FetchConnections(const FetchConnections&) = delete;
    FetchConnections& operator=(const FetchConnections&) = delete;

    // fetchFiles over these connections, once. A job for another host, or
    // asking for more connections, makes the others on its own.
    FetchResult fetch(const FetchJob& job, FetchReporter& reporter, const std::function<bool()>& stop = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};
