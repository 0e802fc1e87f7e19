#include "common/ProfileSection.h"

#include "common/FileIo.h"
#include "common/Text.h"

std::map<std::string, std::string> readProfileSection(const std::string& file, const std::string& section) {
    std::map<std::string, std::string> keys;
    Bytes content;
    if (!readFileBytes(file, content)) return keys;
    std::string wanted = lowerAscii(section);
    bool inSection = false;
    for (std::string line : splitText(textOf(content), '\n')) {
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        while (!line.empty() && blank(line.back())) line.pop_back();
        size_t start = 0;
        while (start < line.size() && blank(line[start])) ++start;
        line.erase(0, start);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            inSection = lowerAscii(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)) == wanted;
            continue;
        }
        size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && blank(key.back())) key.pop_back();
        size_t v = 0;
        while (v < value.size() && blank(value[v])) ++v;
        value.erase(0, v);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        keys.emplace(lowerAscii(key), value);
    }
    return keys;
}

