#include "core/BackupManifest.h"

#include "core/Gbk.h"
#include "core/SafePath.h"
#include "core/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

namespace {

constexpr std::size_t kBadLineBytes = 260;

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parseStamp(const std::string& size, const std::string& crc, FileStamp& stamp) {
    if (!isDigits(size) || size.size() > 19 || crc.empty() || crc.size() > 8) return false;
    for (char ch : crc)
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    stamp.size = std::strtoull(size.c_str(), nullptr, 10);
    stamp.crc = std::strtoul(crc.c_str(), nullptr, 16);
    return true;
}

// One line's fields as a manifest line; false when they break the rule.
bool parseLine(const std::vector<std::string>& fields, ManifestLine& entry) {
    if (fields.size() < 2 || fields[0].size() != 1) return false;
    entry.kind = LineKind(fields[0][0]);
    entry.relative = fields[1];
    switch (entry.kind) {
    case LineKind::Kept:
    case LineKind::Added: return fields.size() == 2 && isSafeRelativePath(entry.relative);
    case LineKind::Folder: return fields.size() == 2 && isSafeRelativePath(entry.relative, true);
    case LineKind::Excluded:
    case LineKind::Included: return fields.size() == 2 && isSafeComponent(entry.relative);
    case LineKind::Written:
        return fields.size() == 4 && isSafeRelativePath(entry.relative) &&
               parseStamp(fields[2], fields[3], entry.stamp);
    case LineKind::Isolated:
        if (fields.size() != 3 || !isSafeComponent(entry.relative) || !isSafeComponent(fields[2])) return false;
        entry.quarantineName = fields[2];
        return true;
    }
    return false;
}

bool isTimeStamp(std::string_view text) {
    return text.size() == 15 && text[8] == '-' && isDigits(text.substr(0, 8)) && isDigits(text.substr(9, 6));
}

}  // namespace

std::string foldedPath(std::string_view path) {
    std::string out(path);
    for (std::size_t i = 0; i < out.size(); i += gbkCharacterWidth(out, i))
        out[i] = out[i] == '/' ? '\\' : lowerAsciiChar(out[i]);
    return out;
}

std::vector<ManifestLine> parseManifestText(std::string_view whole, std::vector<std::string>* bad) {
    std::vector<ManifestLine> lines;
    std::string_view text = whole.substr(0, whole.find_last_of('\n') == std::string_view::npos
                                                ? 0
                                                : whole.find_last_of('\n') + 1);
    // Exclusion-list lines repeat by right.
    std::set<std::string> added;
    for (std::string line : splitText(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        ManifestLine entry;
        if (!parseLine(splitText(line, '\t'), entry)) {
            if (bad) bad->push_back(line.substr(0, kBadLineBytes));
        } else if (entry.kind != LineKind::Kept &&
                   (entry.kind != LineKind::Added || added.insert(foldedPath(entry.relative)).second)) {
            lines.push_back(std::move(entry));
        }
    }
    return lines;
}

std::string manifestText(const std::vector<ManifestLine>& lines) {
    std::string text;
    for (const ManifestLine& line : lines) {
        text += char(line.kind);
        text += '\t';
        text += line.relative;
        if (line.kind == LineKind::Isolated) text += '\t' + line.quarantineName;
        if (line.kind == LineKind::Written) {
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08lX", line.stamp.crc);
            text += '\t' + std::to_string(line.stamp.size) + '\t' + crc;
        }
        text += "\r\n";
    }
    return text;
}

std::vector<ManifestLine> withStamps(std::vector<ManifestLine> left, const std::vector<ManifestLine>& all) {
    std::set<std::string> names;
    for (const ManifestLine& line : left) names.insert(foldedPath(line.relative));
    for (const ManifestLine& line : all)
        if (line.kind == LineKind::Written && names.count(foldedPath(line.relative))) left.push_back(line);
    return left;
}

int countedFiles(const std::vector<ManifestLine>& lines) {
    return int(std::count_if(lines.begin(), lines.end(), [](const ManifestLine& l) {
        return l.kind == LineKind::Kept || l.kind == LineKind::Added || l.kind == LineKind::Isolated;
    }));
}

std::optional<RunName> parseRunName(std::string_view name) {
    std::size_t dash = name.find('-');
    if (dash != std::string_view::npos && dash >= 1 && dash <= 9 && name.size() == dash + 16 && name[0] != '0' &&
        isDigits(name.substr(0, dash)) && isTimeStamp(name.substr(dash + 1)))
        return RunName{std::strtoll(std::string(name.substr(0, dash)).c_str(), nullptr, 10),
                       std::string(name.substr(dash + 1)), 1};
    if (name.size() < 15 || !isTimeStamp(name.substr(0, 15))) return std::nullopt;
    if (name.size() == 15) return RunName{0, std::string(name), 1};
    if (name[15] != '-' || name.size() > 20 || !isDigits(name.substr(16))) return std::nullopt;
    return RunName{0, std::string(name.substr(0, 15)), std::strtol(std::string(name.substr(16)).c_str(), nullptr, 10)};
}

bool isBackupRunName(const std::string& name) { return parseRunName(name).has_value(); }

std::string runFolderName(long long number, const std::string& stamp) { return std::to_string(number) + "-" + stamp; }

bool runComesBefore(const std::string& a, const std::string& b) {
    RunName ra = parseRunName(a).value_or(RunName{}), rb = parseRunName(b).value_or(RunName{});
    return std::tie(ra.number, ra.stamp, ra.sameSecond) < std::tie(rb.number, rb.stamp, rb.sameSecond);
}

std::string backupRunDate(const std::string& runName) {
    std::optional<RunName> run = parseRunName(runName);
    if (!run) return runName;
    const std::string& t = run->stamp;
    return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(9, 2) + ":" + t.substr(11, 2) +
           ":" + t.substr(13, 2);
}
