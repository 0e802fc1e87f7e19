// Loading a 30,000-entry manifest: the indexed IniText against the plain form
// that scans every entry on each set and get (kept here as the baseline).
#include "common/IniText.h"
#include "common/Text.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class LinearIniText {
public:
    bool set(const std::string& section, const std::string& key, const std::string& value) {
        if (trimText(key).empty() || trimText(section).empty()) return false;
        bool sectionSeen = false;
        for (auto& e : entries_) {
            if (e.section == section) {
                sectionSeen = true;
                if (e.key == key) {
                    e.value = value;
                    return true;
                }
            }
        }
        entries_.push_back({section, key, value});
        if (!sectionSeen) sections_.push_back(section);
        return true;
    }
    std::string get(const std::string& section, const std::string& key) const {
        for (auto& e : entries_)
            if (e.section == section && e.key == key) return e.value;
        return {};
    }
    bool loadText(const std::string& text) {
        std::string section;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            std::string line = trimText(text.substr(start, end - start));
            start = end + 2;
            if (line.empty()) continue;
            if (line[0] == '[') {
                section = line.substr(1, line.size() - 2);
                continue;
            }
            size_t eq = line.find('=');
            if (eq != std::string::npos) set(section, line.substr(0, eq), line.substr(eq + 1));
        }
        return true;
    }

private:
    std::vector<IniText::Entry> entries_;
    std::vector<std::string> sections_;
};

// 1,000 plug-ins of 30 keys: version, name, count and the file list, as a manifest holds them.
std::string manifest() {
    std::string text = "[Config]\r\nmark=\xBD\xF5\xBA\xAF\r\n";
    for (int p = 0; p < 1000; ++p) {
        text += "[Plugin" + std::to_string(p) + "]\r\nver=1." + std::to_string(p % 10) + "\r\nname=P" +
                std::to_string(p) + "\r\ncount=27\r\n";
        for (int f = 0; f < 27; ++f)
            text += "file" + std::to_string(f) + "=Plugin" + std::to_string(p) + "\\sub\\f" + std::to_string(f) + ".lua\r\n";
    }
    return text;
}

double seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

template <class Ini>
double loadAndQuery(const std::string& text, std::string& check) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    Ini ini;
    ini.loadText(text);
    for (int p = 0; p < 1000; p += 7) check += ini.get("Plugin" + std::to_string(p), "file26");
    QueryPerformanceCounter(&end);
    return seconds(start, end);
}

}  // namespace

int main() {
    std::string text = manifest();
    std::string indexedCheck, linearCheck;
    double indexed = loadAndQuery<IniText>(text, indexedCheck);
    double linear = loadAndQuery<LinearIniText>(text, linearCheck);
    if (indexedCheck != linearCheck) {
        std::printf("initext: results differ\n");
        return 1;
    }
    std::printf("initext: 30,002 entries loaded and queried: indexed %.4f s, linear-scan baseline %.4f s\n", indexed,
                linear);
    std::printf("initext: ratio indexed/linear = %.4f (%.0fx faster)\n", indexed / linear, linear / indexed);
    return 0;
}
