#pragma once
// Registry values set by a test in the test prefix's own registry, their keys
// removed afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

struct RegistryValues {
    std::vector<std::pair<HKEY, std::string>> created;
    void setText(HKEY root, const std::string& key, const char* name, const std::string& value) {
        HKEY handle;
        ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr), 0);
        RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
        RegCloseKey(handle);
        created.emplace_back(root, key);
    }
    void setNumber(HKEY root, const std::string& key, const char* name, DWORD value) {
        HKEY handle;
        ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr), 0);
        RegSetValueExA(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(handle);
        created.emplace_back(root, key);
    }
    ~RegistryValues() {
        for (auto& [root, key] : created) RegDeleteKeyA(root, key.c_str());
    }
};
