#pragma once
// Starts the socket library (version 2.2) for the life of the object; the
// library counts starts, so each object cleans up only what it started.
class NetworkStartup {
public:
    NetworkStartup() = default;
    ~NetworkStartup();
    NetworkStartup(const NetworkStartup&) = delete;
    NetworkStartup& operator=(const NetworkStartup&) = delete;

    int start();  // 0 when started
    int result() const { return result_; }

private:
    int result_ = -1;
};
