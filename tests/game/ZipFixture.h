#pragma once
// Small ZIP archives written byte by byte (stored members), so that tests can
// make names no archiver would: traversal, drives, GBK without the UTF-8 flag.
#include <string>
#include <vector>

struct ZipMember {
    std::string name;  // raw bytes as stored
    std::string content;
    bool utf8Flag = false;
};

std::string makeZip(const std::vector<ZipMember>& members);
