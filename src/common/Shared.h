#pragma once
// A value shared between threads without a lock of the caller's.
#include <mutex>
#include <utility>

// A value that one thread writes while another reads it; copying copies the value.
template <class T>
class Shared {
public:
    Shared() = default;
    Shared(T value) : value_(std::move(value)) {}
    Shared(const Shared& other) : value_(other.get()) {}
    Shared& operator=(const Shared& other) {
        if (this != &other) set(other.get());
        return *this;
    }
    Shared& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    operator T() const { return get(); }

private:
    mutable std::mutex mutex_;
    T value_{};
};
