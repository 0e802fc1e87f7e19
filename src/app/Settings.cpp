#include "app/Settings.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "common/Text.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>

namespace {

constexpr char kSection[] = "Setting";

std::string toHex(const BYTE* data, DWORD size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (DWORD i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bool fromHex(std::string_view text, Bytes& out) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(std::uint8_t(hi * 16 + lo));
    }
    return true;
}

struct LocalFreeDeleter {
    void operator()(BYTE* p) const { LocalFree(p); }
};
using LocalBytes = std::unique_ptr<BYTE, LocalFreeDeleter>;

std::string protect(const std::string& plain) {
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Vandra AuthKey", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        logLine("CryptProtectData failed: " + std::to_string(GetLastError()));
        return {};
    }
    LocalBytes owner(out.pbData);
    return kProtectedKeyMarker + toHex(out.pbData, out.cbData);
}

std::string unprotect(std::string_view stored) {
    Bytes blob;
    if (!fromHex(stored, blob)) return {};
    DATA_BLOB in{DWORD(blob.size()), blob.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        logLine("CryptUnprotectData failed: " + std::to_string(GetLastError()));
        return {};
    }
    LocalBytes owner(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

}  // namespace

std::string readSetting(const std::string& key, const std::string& defaultValue) {
    const std::string& file = appState().configIniPath;
    // An empty file name would make the profile functions use win.ini.
    if (file.empty()) return defaultValue;
    std::string buffer(1024, '\0');
    for (;;) {
        DWORD n = GetPrivateProfileStringA(kSection, key.c_str(), defaultValue.c_str(), buffer.data(),
                                           DWORD(buffer.size()), file.c_str());
        if (n + 1 < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void writeSetting(const std::string& key) {
    const std::string& file = appState().configIniPath;
    if (!file.empty()) WritePrivateProfileStringA(kSection, key.c_str(), nullptr, file.c_str());
}

void writeSetting(const std::string& key, const std::string& value) {
    const std::string& file = appState().configIniPath;
    if (!file.empty()) WritePrivateProfileStringA(kSection, key.c_str(), value.c_str(), file.c_str());
}

std::string readSetting(const SettingKey& key) { return readSetting(key.name, key.defaultValue); }

bool readBoolSetting(const SettingKey& key) { return equalsNoCase(readSetting(key), "true"); }

std::string readAuthKey() {
    std::string stored = readSetting(setting::authKey);
    if (!startsWithNoCase(stored, kProtectedKeyMarker)) {
        // A key an earlier version left in the clear is protected at once.
        if (!stored.empty()) writeAuthKey(stored);
        return stored;
    }
    return unprotect(std::string_view(stored).substr(sizeof kProtectedKeyMarker - 1));
}

bool writeAuthKey(const std::string& key) {
    if (key.empty()) {
        writeSetting(setting::authKey.name, "");
        return true;
    }
    std::string stored = protect(key);
    // Never fall back to storing the key in the clear.
    if (stored.empty()) return false;
    writeSetting(setting::authKey.name, stored);
    return true;
}

std::string withTrailingBackslash(const std::string& path) {
    if (path.empty() || lastCharacterIsBackslash(path)) return path;
    return path + '\\';
}
