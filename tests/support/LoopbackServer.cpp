#include "support/LoopbackServer.h"

#include <algorithm>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdlib>

LoopbackServer::LoopbackServer(Handler handler) : LoopbackServer(std::move(handler), "127.0.0.1", 0) {}

LoopbackServer::LoopbackServer(Handler handler, const std::string& bindAddress, int bindPort)
    : handler_(std::move(handler)), address_(bindAddress) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(bindPort));
    address.sin_addr.s_addr = inet_addr(bindAddress.c_str());
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0) {
        closesocket(s);
        s = INVALID_SOCKET;
    }
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = s == INVALID_SOCKET ? 0 : ntohs(address.sin_port);
    listener_ = s;
    acceptor_ = std::thread([this] { acceptLoop(); });
}

std::unique_ptr<LoopbackServer> LoopbackServer::onAddress(Handler handler, const std::string& address) {
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(handler), address, 0));
}

std::unique_ptr<LoopbackServer> LoopbackServer::onPort80(Handler handler) {
    for (int last = 2; last < 255; ++last) {
        std::unique_ptr<LoopbackServer> server(
            new LoopbackServer(handler, "127.0.0." + std::to_string(last), 80));
        if (server->port_ == 80) return server;
    }
    return nullptr;
}

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    closesocket(SOCKET(listener_));
    acceptor_.join();
    for (auto& t : threads_) t.join();
    for (auto c : clients_) closesocket(SOCKET(c));
    WSACleanup();
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://" + address_ + (port_ == 80 ? "" : ":" + std::to_string(port_)) + path;
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

LoopbackServer::Reply LoopbackServer::answer(int status, const std::string& body, const std::string& extraHeaders) {
    std::string reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Error";
    Reply reply;
    reply.pieces.push_back("HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body);
    return reply;
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        SOCKET client = accept(SOCKET(listener_), nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        std::lock_guard lock(mutex_);
        if (stopping_) {
            closesocket(client);
            return;
        }
        BOOL noDelay = TRUE;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
        clients_.push_back(client);
        int number = ++connections_;
        threads_.emplace_back([this, client, number] { serve(client, number); });
    }
}

// One receive that gives up when the server stops; under Wine a blocked recv
// is not woken by shutting the socket down from another thread.
int LoopbackServer::receiveSome(std::uintptr_t clientValue, char* buffer, int size) {
    SOCKET client = SOCKET(clientValue);
    while (!stopping_) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(client, &readable);
        timeval wait{0, 50000};
        int ready = select(0, &readable, nullptr, nullptr, &wait);
        if (ready < 0) return -1;
        if (ready > 0) return recv(client, buffer, size, 0);
    }
    return -1;
}

// Sends in pieces, each once the socket can take it, and gives up when the
// server stops: a client that stopped reading without closing (a download
// that ended at its cap, its connection kept by WinInet) would otherwise hold
// a blocked send, and the destructor's join, for ever.
bool LoopbackServer::sendAll(std::uintptr_t clientValue, const std::string& data) {
    SOCKET client = SOCKET(clientValue);
    size_t sent = 0;
    while (sent < data.size()) {
        if (stopping_) return false;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(client, &writable);
        timeval wait{0, 50000};
        int ready = select(0, nullptr, &writable, nullptr, &wait);
        if (ready < 0) return false;
        if (ready == 0) continue;
        int piece = int(std::min<size_t>(data.size() - sent, 64 * 1024));
        int n = send(client, data.data() + sent, piece, 0);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

void LoopbackServer::serve(std::uintptr_t clientValue, int connection) {
    SOCKET client = SOCKET(clientValue);
    std::string buffer;
    char piece[65536];
    for (;;) {
        size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            int n = receiveSome(clientValue, piece, sizeof piece);
            if (n <= 0) return;
            buffer.append(piece, size_t(n));
        }
        Request request;
        request.head = buffer.substr(0, headEnd + 2);
        request.connection = connection;
        size_t length = 0;
        std::string lowered = lowerAscii(request.head);
        if (size_t at = lowered.find("content-length:"); at != std::string::npos)
            length = size_t(std::strtoul(request.head.c_str() + at + 15, nullptr, 10));
        buffer.erase(0, headEnd + 4);
        while (buffer.size() < length) {
            int n = receiveSome(clientValue, piece, sizeof piece);
            if (n <= 0) return;
            buffer.append(piece, size_t(n));
        }
        request.body = bytesOf(std::string_view(buffer).substr(0, length));
        buffer.erase(0, length);
        request.moreQueued = !buffer.empty();
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        Reply reply = handler_(request);
        if (reply.neverAnswer) {
            while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        for (size_t i = 0; i < reply.pieces.size(); ++i) {
            if (i && reply.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
            if (!sendAll(clientValue, reply.pieces[i])) return;
        }
        if (reply.closeAfter) {
            shutdown(client, SD_SEND);
            return;
        }
        if (reply.dropQueued) buffer.clear();
    }
}
