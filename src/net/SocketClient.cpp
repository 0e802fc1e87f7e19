#include "net/SocketClient.h"

#include <algorithm>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {
SOCKET asSocket(std::uintptr_t handle) { return SOCKET(handle); }

// The IPv4 address and port of a host name or dotted address.
bool addressOf(const std::string& host, int port, sockaddr_in& address) {
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(port));
    address.sin_addr.s_addr = inet_addr(host.c_str());
    if (address.sin_addr.s_addr != INADDR_NONE) return true;
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        WSASetLastError(WSAEINVAL);
        return false;
    }
    address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

bool setBlocking(SOCKET s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}
}  // namespace

SocketClient::~SocketClient() { close(); }

bool SocketClient::create() {
    close();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    handle_ = std::uintptr_t(s);
    receiveTimeoutMs_ = sendTimeoutMs_ = -1;
    return true;
}

bool SocketClient::bind(int localPort, const std::string& localAddress) {
    if (!handle_) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(localPort));
    address.sin_addr.s_addr = localAddress.empty() ? htonl(INADDR_ANY) : inet_addr(localAddress.c_str());
    return ::bind(asSocket(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool SocketClient::connect(const std::string& host, int port) {
    sockaddr_in address;
    if (!handle_ || !addressOf(host, port, address)) return false;
    if (::connect(asSocket(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    return WSAGetLastError() == WSAEWOULDBLOCK && waitUntil(true, 15000);
}

bool SocketClient::beginConnect(const std::string& host, int port) {
    sockaddr_in address;
    if (!handle_ || !addressOf(host, port, address) || !setBlocking(asSocket(handle_), false)) return false;
    return ::connect(asSocket(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
           WSAGetLastError() == WSAEWOULDBLOCK;
}

bool SocketClient::finishConnect(int timeoutMs, const std::function<bool()>& abandon) {
    constexpr int kAskEveryMs = 10;
    if (!handle_) return false;
    SOCKET s = asSocket(handle_);
    for (int waited = 0; waited < timeoutMs && !(abandon && abandon()); waited += kAskEveryMs) {
        // A refused connection is reported among the exceptions, never as writable.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait{0, kAskEveryMs * 1000};
        int ready = select(0, nullptr, &writable, &failed, &wait);
        if (ready < 0 || FD_ISSET(s, &failed)) return false;
        if (ready > 0) return setBlocking(s, true);
    }
    return false;
}

bool SocketClient::idle() {
    if (!handle_) return false;
    fd_set readable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(asSocket(handle_), &readable);
    FD_SET(asSocket(handle_), &failed);
    timeval now{0, 0};
    return select(0, &readable, nullptr, &failed, &now) == 0;
}

bool SocketClient::waitUntil(bool writable, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(asSocket(handle_), &set);
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return select(0, writable ? nullptr : &set, writable ? &set : nullptr, nullptr, &wait) > 0;
}

bool SocketClient::send(const Bytes& data, int timeoutSeconds) {
    return sendAll(reinterpret_cast<const char*>(data.data()), data.size(), timeoutSeconds * 1000);
}

bool SocketClient::receive(Bytes& out, int timeoutSeconds) {
    out.clear();
    if (!handle_ || !waitUntil(false, timeoutSeconds * 1000)) return false;
    char piece[8191];
    int n = recv(asSocket(handle_), piece, sizeof piece, 0);
    if (n <= 0) return false;
    out.assign(piece, piece + n);
    return true;
}

int SocketClient::receiveInto(std::uint8_t* buffer, int capacity, int timeoutMs) {
    if (!handle_) return -1;
    if (stop_) {
        // With nothing waiting, the wait goes in slices that a stop ends: a
        // blocked read cannot be ended from another thread but by closing
        // the socket there, whose handle may by then name another one.
        constexpr int kStopSliceMs = 100;
        u_long waiting = 0;
        if (ioctlsocket(asSocket(handle_), FIONREAD, &waiting) != 0 || waiting == 0) {
            for (int left = timeoutMs;;) {
                if (stop_->load()) {
                    WSASetLastError(WSAEINTR);
                    return -1;
                }
                const int slice = std::min(left, kStopSliceMs);
                if (waitUntil(false, slice)) break;  // bytes, or the connection's end
                left -= slice;
                if (left <= 0) {
                    WSASetLastError(WSAETIMEDOUT);
                    return -1;
                }
            }
        }
    }
    if (timeoutMs != receiveTimeoutMs_) {
        DWORD value = DWORD(timeoutMs);
        setsockopt(asSocket(handle_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
        receiveTimeoutMs_ = timeoutMs;
    }
    return recv(asSocket(handle_), reinterpret_cast<char*>(buffer), capacity, 0);
}

bool SocketClient::sendBounded(const std::string& data, int timeoutMs) {
    return sendAll(data.data(), data.size(), timeoutMs);
}

bool SocketClient::sendAll(const char* data, size_t size, int timeoutMs) {
    if (!handle_) return false;
    if (timeoutMs != sendTimeoutMs_) {
        DWORD value = DWORD(timeoutMs);
        setsockopt(asSocket(handle_), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
        sendTimeoutMs_ = timeoutMs;
    }
    // Each call is bounded by the socket's send time-out: no wait call before each piece.
    size_t sent = 0;
    while (sent < size) {
        int n = ::send(asSocket(handle_), data + sent, int(size - sent), 0);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

void SocketClient::close() {
    if (handle_) closesocket(asSocket(handle_));
    handle_ = 0;
}
