#include "core/FetchRecord.h"

#include "core/Text.h"

#include <vector>

namespace {

constexpr std::string_view kFirstLine = "VandraFetched 1";
constexpr std::size_t kMaxPath = 1024;
constexpr std::size_t kMaxUrl = 2048;
constexpr int kFields = 6;

// Bytes that could end a line or a field, or forge one: none in any field.
bool hasControl(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// A plain decimal number of at most 19 digits (no sign, no blank).
bool numberOf(std::string_view digits, unsigned long long& value) {
    if (digits.empty() || digits.size() > 19) return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    return true;
}

bool parseLine(std::string_view line, std::string& path, FetchRecord& record) {
    std::vector<std::string_view> fields;
    while (fields.size() < kFields) {
        std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) {
            line = {};
            break;
        }
        line.remove_prefix(tab + 1);
        if (fields.size() == kFields) return false;  // a field too many
    }
    if (fields.size() != kFields) return false;
    path.assign(fields[0]);
    record.url.assign(fields[1]);
    record.etag.assign(fields[2]);
    record.lastModified.assign(fields[3]);
    return numberOf(fields[4], record.size) && numberOf(fields[5], record.writeTime) && isUsableRecord(path, record);
}

}  // namespace

bool isSafeValidator(std::string_view value) {
    if (value.empty() || value.size() > kMaxValidator) return false;
    for (unsigned char c : value)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

bool isUsableRecord(const std::string& path, const FetchRecord& record) {
    if (path.empty() || path.size() > kMaxPath || hasControl(path)) return false;
    if (record.url.size() > kMaxUrl || hasControl(record.url) || !startsWithNoCase(record.url, "http://")) return false;
    if (!record.etag.empty() && !isSafeValidator(record.etag)) return false;
    if (!record.lastModified.empty() && !isSafeValidator(record.lastModified)) return false;
    return !record.etag.empty() || !record.lastModified.empty();
}

FetchRecords parseFetchRecords(std::string_view text) {
    FetchRecords records;
    if (text.size() > kMaxFetchRecordText) return records;
    std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos || text.substr(0, end) != kFirstLine) return records;
    text.remove_prefix(end + 2);
    std::vector<std::string> twice;
    std::size_t lines = 0;
    while (!text.empty() && lines < kMaxFetchRecords) {
        end = text.find("\r\n");
        // A last line without its end was cut short: left out.
        if (end == std::string_view::npos) break;
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 2);
        ++lines;
        std::string path;
        FetchRecord record;
        if (!parseLine(line, path, record)) continue;
        if (!records.emplace(path, record).second) twice.push_back(path);
    }
    // Which of two entries for one file is right cannot be told: neither is used.
    for (const std::string& path : twice) records.erase(path);
    return records;
}

std::string formatFetchRecords(const FetchRecords& records) {
    std::string text(kFirstLine);
    text += "\r\n";
    std::size_t written = 0;
    for (const auto& [path, record] : records) {
        if (written == kMaxFetchRecords) break;
        if (!isUsableRecord(path, record)) continue;
        text += path + '\t' + record.url + '\t' + record.etag + '\t' + record.lastModified + '\t' +
                std::to_string(record.size) + '\t' + std::to_string(record.writeTime) + "\r\n";
        ++written;
    }
    return text;
}

std::string conditionalHeader(const FetchRecord& record) {
    if (isSafeValidator(record.etag)) return "If-None-Match: " + record.etag + "\r\n";
    if (isSafeValidator(record.lastModified)) return "If-Modified-Since: " + record.lastModified + "\r\n";
    return {};
}
