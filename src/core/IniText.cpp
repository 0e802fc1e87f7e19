#include "core/IniText.h"

#include "core/Text.h"

bool IniText::set(const std::string& section, const std::string& key, const std::string& value) {
    if (trimText(key).empty() || trimText(section).empty()) return false;
    auto [it, newSection] = index_.try_emplace(section);
    SectionIndex& index = it->second;
    if (auto found = index.keys.find(key); found != index.keys.end()) {
        entries_[found->second].value = value;
        return true;
    }
    index.keys.emplace(key, entries_.size());
    index.entries.push_back(entries_.size());
    entries_.push_back({section, key, value});
    if (newSection) sections_.push_back(section);
    return true;
}

std::string IniText::get(const std::string& section, const std::string& key) const {
    if (trimText(key).empty() || trimText(section).empty()) return {};
    auto it = index_.find(section);
    if (it == index_.end()) return {};
    auto found = it->second.keys.find(key);
    return found == it->second.keys.end() ? std::string() : entries_[found->second].value;
}

bool IniText::remove(const std::string& section, const std::string& key, bool keyOnly) {
    if (trimText(section).empty()) return false;
    std::erase_if(entries_, [&](const Entry& e) {
        return e.section == section && (!keyOnly || e.key == key);
    });
    if (!keyOnly) std::erase(sections_, section);
    rebuildIndex();
    return true;
}

void IniText::rebuildIndex() {
    index_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
        SectionIndex& index = index_[entries_[i].section];
        index.keys.emplace(entries_[i].key, i);
        index.entries.push_back(i);
    }
    // A section whose last key was removed keeps its name, as the ordered list does.
    for (const std::string& s : sections_) index_.try_emplace(s);
}

void IniText::clear() {
    entries_.clear();
    sections_.clear();
    index_.clear();
}

int IniText::entryCount(const std::string& section, bool inSection) const {
    if (!inSection) return int(entries_.size());
    auto it = index_.find(section);
    return it == index_.end() ? 0 : int(it->second.entries.size());
}

int IniText::sectionNames(std::vector<std::string>& out) const {
    out = sections_;
    return int(out.size());
}

int IniText::keysOf(const std::string& section, std::vector<std::string>& out) const {
    out.clear();
    if (auto it = index_.find(section); it != index_.end())
        for (size_t i : it->second.entries) out.push_back(entries_[i].key);
    return int(out.size());
}

void IniText::parseLine(const std::string& line, std::string& currentSection) {
    if (withoutSpaces(line).empty()) return;
    std::string trimmed = trimText(line);
    if (trimmed.empty()) return;
    if (trimmed.front() == '[') {
        // The last character goes whatever it is: "[abc" names the section "ab".
        currentSection = trimmed.size() >= 2 ? trimmed.substr(1, trimmed.size() - 2) : std::string();
        return;
    }
    size_t eq = trimmed.find('=');
    if (eq == std::string::npos) return;
    set(currentSection, trimmed.substr(0, eq), trimmed.substr(eq + 1));
}

bool IniText::loadText(const std::string& text) {
    if (text.empty()) return false;
    std::string section;
    size_t start = 0;
    for (;;) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            parseLine(text.substr(start), section);
            return true;
        }
        parseLine(text.substr(start, end - start), section);
        start = end + 2;
    }
}

void IniText::loadLines(const std::string& text) {
    std::string section;
    for (std::string& line : splitText(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        parseLine(line, section);
    }
}
