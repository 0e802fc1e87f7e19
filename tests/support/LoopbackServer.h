#pragma once
// A scripted HTTP server on 127.0.0.1 for tests: it records every request and
// answers with exactly the bytes, pieces, pauses and closes a test asks for.
#include "common/Text.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    struct Request {
        std::string head;  // request line and headers, up to the blank line
        Bytes body;        // as announced by Content-Length
        int connection = 0;
        bool moreQueued = false;  // bytes of later requests had arrived before this one was answered
    };
    struct Reply {
        std::vector<std::string> pieces;  // sent one after the other
        int pauseMs = 0;                  // between pieces
        bool closeAfter = false;
        bool neverAnswer = false;         // hold the connection silently
        bool dropQueued = false;          // forget the requests that arrived behind this one
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackServer(Handler handler);
    // Listens on port 80 of the first free address from 127.0.0.2 on: some
    // clients always connect to port 80 of a host name.
    static std::unique_ptr<LoopbackServer> onPort80(Handler handler);
    // Listens on an ephemeral port of the given loopback address.
    static std::unique_ptr<LoopbackServer> onAddress(Handler handler, const std::string& address);
    // A loopback address whose port 80 no test serves, apart from those onPort80
    // hands out: a port 80 that a test closes is taken by the next test process
    // that asks for a free address, and Wine lets a socket bind an address that
    // another one holds without listening, so only an address of its own stays closed.
    static constexpr const char* kAddressWithoutPort80 = "127.0.79.1";
    const std::string& address() const { return address_; }
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://address:port" + path; without the port when it is 80.
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;
    int connections() const { return connections_; }

    // A complete reply with status, headers and body in one piece.
    static Reply answer(int status, const std::string& body, const std::string& extraHeaders = {});

private:
    LoopbackServer(Handler handler, const std::string& address, int port);
    void acceptLoop();
    void serve(std::uintptr_t client, int connection);
    int receiveSome(std::uintptr_t client, char* buffer, int size);
    bool sendAll(std::uintptr_t client, const std::string& data);

    Handler handler_;
    std::uintptr_t listener_ = ~std::uintptr_t(0);
    int port_ = 0;
    std::string address_ = "127.0.0.1";
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<std::uintptr_t> clients_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};
