#pragma once
// The hand-over of a request that can be started again before its reply
// came (a refresh clicked twice): each worker leaves its result under its
// request's number, and the window takes only the newest request's result,
// the one its message names. An overtaken reply is dropped, never shown in
// place of another.
#include <mutex>
#include <optional>
#include <utility>

template <class T>
class NewestResult {
public:
    // A new request's number (window thread); earlier ones are overtaken.
    unsigned start() {
        std::lock_guard lock(mutex_);
        value_.reset();
        return ++newest_;
    }
    // A worker's result; dropped when its request was overtaken.
    void put(unsigned request, T value) {
        std::lock_guard lock(mutex_);
        if (request == newest_) value_ = std::move(value);
    }
    // The result of the named request, when that is still the newest and its
    // result is there; nothing otherwise.
    std::optional<T> take(unsigned request) {
        std::lock_guard lock(mutex_);
        if (request != newest_ || !value_) return std::nullopt;
        return std::exchange(value_, std::nullopt);
    }

private:
    std::mutex mutex_;
    unsigned newest_ = 0;
    std::optional<T> value_;
};
