#include "net/FetchRecordStore.h"

#include "common/FileIo.h"

#include <windows.h>

bool fileSizeAndTime(const std::string& path, unsigned long long& size, unsigned long long& writeTime) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    size = (unsigned long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    writeTime = (unsigned long long)data.ftLastWriteTime.dwHighDateTime << 32 | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

FetchRecordStore::FetchRecordStore(std::string folder) : folder_(std::move(folder)) {
    Bytes text;
    if (!readFileHead(recordPath(), kMaxFetchRecordText + 1, text)) return;
    records_ = parseFetchRecords(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::string FetchRecordStore::keyOf(const std::string& path) const {
    if (folder_.empty() || path.size() <= folder_.size() || path.compare(0, folder_.size(), folder_) != 0) return {};
    return path.substr(folder_.size());
}

bool FetchRecordStore::matchesLocked(const std::string& key, const std::string& url, const std::string& path,
                                     const FetchRecord*& record) const {
    auto found = records_.find(key);
    if (found == records_.end() || found->second.url != url) return false;
    unsigned long long size = 0, writeTime = 0;
    if (!fileSizeAndTime(path, size, writeTime)) return false;
    record = &found->second;
    return size == record->size && writeTime == record->writeTime;
}

std::string FetchRecordStore::conditionFor(const std::string& url, const std::string& path) {
    const std::string key = keyOf(path);
    if (key.empty()) return {};
    std::lock_guard lock(mutex_);
    const FetchRecord* record = nullptr;
    return matchesLocked(key, url, path, record) ? conditionalHeader(*record) : std::string();
}

bool FetchRecordStore::stillCurrent(const std::string& url, const std::string& path) {
    const std::string key = keyOf(path);
    if (key.empty()) return false;
    std::lock_guard lock(mutex_);
    const FetchRecord* record = nullptr;
    return matchesLocked(key, url, path, record);
}

void FetchRecordStore::remember(const std::string& url, const std::string& path, const std::string& etag,
                                const std::string& lastModified) {
    const std::string key = keyOf(path);
    if (key.empty()) return;
    FetchRecord record{url, isSafeValidator(etag) ? etag : "", isSafeValidator(lastModified) ? lastModified : ""};
    // Without a stamp the file cannot be recognised later: no entry.
    const bool usable = fileSizeAndTime(path, record.size, record.writeTime) && isUsableRecord(key, record);
    std::lock_guard lock(mutex_);
    if (usable) {
        auto [at, added] = records_.try_emplace(key, record);
        if (!added && at->second == record) return;
        at->second = record;
        changed_ = true;
    } else if (records_.erase(key)) {
        changed_ = true;
    }
}

void FetchRecordStore::forget(const std::string& path) {
    const std::string key = keyOf(path);
    std::lock_guard lock(mutex_);
    if (!key.empty() && records_.erase(key)) changed_ = true;
}

bool FetchRecordStore::save() {
    std::lock_guard lock(mutex_);
    if (!changed_) return true;
    // Files removed or replaced since (an uninstall, the deletion list) leave
    // entries that nothing will use: gone once the record grows past its
    // bound, before the bound would drop entries still in use.
    if (records_.size() > kMaxFetchRecords) {
        std::erase_if(records_, [&](const auto& entry) {
            unsigned long long size = 0, writeTime = 0;
            return !fileSizeAndTime(folder_ + entry.first, size, writeTime) || size != entry.second.size ||
                   writeTime != entry.second.writeTime;
        });
    }
    if (!replaceFileContent(recordPath(), formatFetchRecords(records_))) return false;
    changed_ = false;
    return true;
}
