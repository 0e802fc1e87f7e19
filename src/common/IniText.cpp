#include "common/IniText.h"

#include "common/FileIo.h"

#include <windows.h>

bool loadIniFile(IniText& document, const std::string& path) {
    Bytes content;
    if (!readFileBytes(path, content)) return false;
    document.loadLines(textOf(content));
    return true;
}

bool saveIniFile(const IniText& document, const std::string& path) {
    if (withoutSpaces(path).empty()) return false;
    for (const IniText::Entry& e : document.entries())
        WritePrivateProfileStringA(e.section.c_str(), e.key.c_str(), e.value.c_str(), path.c_str());
    return true;
}
