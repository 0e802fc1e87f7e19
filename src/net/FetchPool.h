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

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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
};

// Called from the connections' threads, one call at a time.
class FetchReporter {
public:
    virtual ~FetchReporter() = default;
    // Before a file is first asked for.
    virtual void fileStarting(std::size_t index) = 0;
    // Once per file, in the order they finish; files that fail without being
    // asked for (no connection, a stop) have no start.
    virtual void fileDone(std::size_t index, bool arrived) = 0;
};

struct FetchResult {
    int failed = 0;
    int connectionsUsed = 0;    // connections that were made at all
    bool connectFailed = false; // not even one connection could be made
};

// Blocks until every item is done; stop, when given, is asked before each file
// and ends the run early (the files not fetched count as failed).
FetchResult fetchFiles(const FetchJob& job, FetchReporter& reporter, const std::function<bool()>& stop = {});
