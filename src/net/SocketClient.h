#pragma once
// One IPv4 TCP socket with bounded waits. Every operation reports failure by
// returning false; the caller closes the socket.
#include "common/Text.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class SocketClient {
public:
    SocketClient() = default;
    virtual ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    virtual bool create();
    // Port 0 and no address: any local address and port.
    virtual bool bind(int localPort, const std::string& localAddress = {});
    // Host name or dotted IPv4 address.
    virtual bool connect(const std::string& host, int port);
    // The same in two steps, so that several connections are under way at
    // once: begin asks the host, finish waits for its answer for at most
    // timeoutMs, given up as soon as abandon() says so (asked every few ms).
    bool beginConnect(const std::string& host, int port);
    bool finishConnect(int timeoutMs, const std::function<bool()>& abandon);
    // Connected, and nothing has come from the host since: neither its end nor
    // a byte, which no request has asked for yet. Made ahead of its first
    // request, a connection is used only while this holds.
    bool idle();
    // True when every byte went out.
    virtual bool send(const Bytes& data, int timeoutSeconds = 15);
    bool send(const std::string& data, int timeoutSeconds = 15) { return send(bytesOf(data), timeoutSeconds); }
    // One read of at most 8191 bytes; true when at least one byte arrived.
    virtual bool receive(Bytes& out, int timeoutSeconds = 15);
    virtual void close();

    // For bulk transfers: a blocking read of up to capacity bytes bounded by
    // the socket's receive time-out, without a wait call before each read.
    // Once stopped (see setStop), it fails with WSAEINTR within a tenth of a
    // second instead of waiting.
    int receiveInto(std::uint8_t* buffer, int capacity, int timeoutMs);
    // The same for sending: bounded by the socket's send time-out.
    bool sendBounded(const std::string& data, int timeoutMs);
    bool isOpen() const { return handle_ != 0; }
    // A flag another thread may set to end this socket's waits for bytes.
    void setStop(const std::atomic<bool>* stop) { stop_ = stop; }

private:
    bool waitUntil(bool writable, int timeoutMs);
    bool sendAll(const char* data, size_t size, int timeoutMs);

    std::uintptr_t handle_ = 0;
    int receiveTimeoutMs_ = -1;  // the values last given to the socket
    int sendTimeoutMs_ = -1;
    const std::atomic<bool>* stop_ = nullptr;
};
