#pragma once
// Fetches files one after the other over one kept-alive HTTP connection.
// A file is replaced only by a complete body of a 2xx reply: any failure leaves
// the destination exactly as it was. A connection that the server ended is
// made again; one that failed mid-reply is closed, never reused out of step.
#include "common/FileIo.h"
#include "net/SocketClient.h"

#include <map>
#include <string>

class SocketHttpDownloader {
public:
    virtual ~SocketHttpDownloader() = default;

    SocketClient& socket() { return socket_; }
    // A new connection also forgets the cookies looked up for the last one.
    virtual bool connect(const std::string& host, int port = 80);
    // progress, when given, gets the percentage of the announced length.
    virtual bool download(const std::string& url, const std::string& destination, int timeoutSeconds = 15,
                          int* progress = nullptr);
    virtual void close() { socket_.close(); }
    // Told before each file is written in place of the one there; none by default.
    void setKeeper(FileKeeper* keeper) { keeper_ = keeper; }

    // The request as sent, for a path and cookies (exposed for tests).
    static std::string requestText(const std::string& host, const std::string& path, const std::string& cookies);
    // The path part of an address, as the request carries it.
    static std::string requestPath(const std::string& url);

private:
    enum class Outcome { Done, Failed, NoReply };
    Outcome exchange(const std::string& request, const std::string& destination, int timeoutSeconds, int* progress);
    bool reconnect();

    std::string host_;
    std::map<std::string, std::string> cookies_;  // per folder address, for this connection
    int port_ = 80;
    SocketClient socket_;
    FileKeeper* keeper_ = nullptr;
};
