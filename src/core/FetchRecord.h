#pragma once
// What was last fetched into each file of a folder: the address, the
// validators the host sent with it (as sent), and the local file's size and
// last-write time once it was in place. A file whose size and time still
// equal its entry is what the host sent then, so the next fetch may ask the
// host whether it changed. The text lies in the game folder and is read as
// hostile: whatever does not parse exactly is left out, which only ever
// costs a full download, never a skipped one.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

struct FetchRecord {
    std::string url;
    std::string etag;          // empty when the host sent none
    std::string lastModified;  // empty when the host sent none
    unsigned long long size = 0;
    unsigned long long writeTime = 0;  // the file's last-write time in 100 ns units
    bool operator==(const FetchRecord&) const = default;
};

// By the file's path below the record's folder, byte for byte.
using FetchRecords = std::map<std::string, FetchRecord>;

// Bounds of the text: a plug-in tree holds a few thousand files.
inline constexpr std::size_t kMaxFetchRecords = 20000;
inline constexpr std::size_t kMaxFetchRecordText = 8u << 20;
inline constexpr std::size_t kMaxValidator = 256;

// A validator as a request may carry it: visible ASCII and blanks, no tab,
// no line break, at most kMaxValidator bytes, not empty.
bool isSafeValidator(std::string_view value);
// An entry that may be written and used: a path and an "http://" address
// without control bytes, and at least one safe validator (an empty one is
// "none").
bool isUsableRecord(const std::string& path, const FetchRecord& record);

// The entries of a text formatFetchRecords wrote. A text that does not start
// as one, or is larger than kMaxFetchRecordText, gives none; a line that
// does not parse, and a path named twice, give no entry; entries beyond
// kMaxFetchRecords are left out.
FetchRecords parseFetchRecords(std::string_view text);
// The usable entries, at most kMaxFetchRecords of them.
std::string formatFetchRecords(const FetchRecords& records);

// The header line a conditional request adds ("If-None-Match: " with the
// ETag, else "If-Modified-Since: " with the Last-Modified), CR LF included;
// empty when the entry has no safe validator.
std::string conditionalHeader(const FetchRecord& record);
