#pragma once
// What a file held when it was written: enough to tell later whether
// someone changed it since.
struct FileStamp {
    unsigned long long size = 0;
    unsigned long crc = 0;  // CRC-32 of the content
    bool operator==(const FileStamp&) const = default;
};
