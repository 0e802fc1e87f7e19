#pragma once
// In-memory INI document filled from downloaded text. Sections and keys are
// exact and case-sensitive; entries keep the order in which they were first set.
// Manifests hold tens of thousands of entries, so lookups go through an index.
#include <string>
#include <unordered_map>
#include <vector>

class IniText {
public:
    struct Entry {
        std::string section, key, value;
    };

    bool set(const std::string& section, const std::string& key, const std::string& value);
    std::string get(const std::string& section, const std::string& key) const;
    // keyOnly: remove that key of the section; otherwise the whole section.
    bool remove(const std::string& section, const std::string& key, bool keyOnly);
    void clear();
    bool isEmpty() const { return entries_.empty(); }
    int sectionCount() const { return int(sections_.size()); }
    int entryCount(const std::string& section = {}, bool inSection = false) const;
    int sectionNames(std::vector<std::string>& out) const;
    int keysOf(const std::string& section, std::vector<std::string>& out) const;
    // Lines end at CR LF only; loading merges into what is already there.
    bool loadText(const std::string& text);
    // Lines end at LF, a CR before it is dropped (a file's text); merges too.
    void loadLines(const std::string& text);

    const std::vector<Entry>& entries() const { return entries_; }

private:
    struct SectionIndex {
        std::vector<size_t> entries;                  // positions in entries_, in order
        std::unordered_map<std::string, size_t> keys; // key -> position in entries_
    };

    void parseLine(const std::string& line, std::string& currentSection);
    void rebuildIndex();

    std::vector<Entry> entries_;
    std::vector<std::string> sections_;
    std::unordered_map<std::string, SectionIndex> index_;
};
