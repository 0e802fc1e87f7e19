#pragma once
// Owner of a WinInet handle (sessions, connections and requests close alike).
#include <windows.h>
#include <wininet.h>

class InetHandle {
public:
    InetHandle() = default;
    explicit InetHandle(HINTERNET handle) : handle_(handle) {}
    ~InetHandle() { reset(); }
    InetHandle(const InetHandle&) = delete;
    InetHandle& operator=(const InetHandle&) = delete;
    InetHandle(InetHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    InetHandle& operator=(InetHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset() {
        if (handle_) InternetCloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HINTERNET handle_ = nullptr;
};

// The reply's Content-Length, 0 when absent or unreadable.
unsigned long contentLengthOf(HINTERNET request);
// The reply's status code, 0 when unreadable.
unsigned long statusCodeOf(HINTERNET request);
