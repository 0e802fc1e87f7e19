#pragma once
// The record of what was fetched into a folder's files, kept in the folder as
// kFetchRecordName. A file is asked for conditionally only while its size and
// last-write time still equal its entry, so nothing that changed it since
// (the game, a restore, the player) is ever taken for current. Thread-safe:
// the connections of a run look up and remember at once.
#include "core/FetchRecord.h"

#include <mutex>
#include <string>

inline constexpr char kFetchRecordName[] = "~VandraFetched.txt";

class FetchRecordStore {
public:
    // folder ends with "\"; its record is read now (a damaged one counts as none).
    explicit FetchRecordStore(std::string folder);
    FetchRecordStore(const FetchRecordStore&) = delete;
    FetchRecordStore& operator=(const FetchRecordStore&) = delete;

    // The header line that makes the request for url into path conditional,
    // or empty: no entry, another address, or the file changed since.
    std::string conditionFor(const std::string& url, const std::string& path);
    // A 304 came for path: true while the file is still the one recorded for url.
    bool stillCurrent(const std::string& url, const std::string& path);
    // path now holds what url sent with these validators (none: its entry goes).
    void remember(const std::string& url, const std::string& path, const std::string& etag,
                  const std::string& lastModified);
    // path was replaced by other means, or its fetch failed part-way.
    void forget(const std::string& path);
    // Writes the record through a temporary file when it changed.
    bool save();

    // The record's file.
    std::string recordPath() const { return folder_ + kFetchRecordName; }

private:
    // The entry's key: path below the folder; empty when path is not below it.
    std::string keyOf(const std::string& path) const;
    bool matchesLocked(const std::string& key, const std::string& url, const std::string& path,
                       const FetchRecord*& record) const;

    const std::string folder_;
    std::mutex mutex_;
    FetchRecords records_;
    bool changed_ = false;
};

// The size and last-write time of a file (100 ns units); false when it
// cannot be read or is no plain file.
bool fileSizeAndTime(const std::string& path, unsigned long long& size, unsigned long long& writeTime);
