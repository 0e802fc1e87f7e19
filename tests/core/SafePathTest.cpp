#include "core/SafePath.h"

#include <gtest/gtest.h>

namespace {

TEST(SafePath, OnlyWholeGbkCharactersAreAccepted) {
    struct Case {
        std::string component;
        bool safe;
    } cases[] = {
        {"\xB2\xE5\xBC\xFE", true},
        {"\x95\x5C", true},  // trail byte "\" belongs to its character
        {"\x81\x40", true},
        // A lead byte at the end, or before a byte no character has as its
        // trail, is decoded differently by each system: never a name.
        {"a\x81", false},
        {"\x81\x7F", false},
        {"\x81\x30", false},
        {"\x81\xFF", false},
        // Dots alone name the folder or the one above, also with full-width blanks after them.
        {"...", false},
        {"...\xA1\xA1", false},
        {"\xA1\xA1..\xA1\xA1", false},
        {"..a", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isSafeComponent(c.component), c.safe) << c.component;
}

// The system opens the device for its name whatever the extension, case or
// trailing dots and blanks: "aux.lua" is the AUX device, never a file.
TEST(SafePath, DeviceNamesAreRefusedWithAnyExtension) {
    struct Case {
        const char* component;
        bool safe;
    } cases[] = {
        {"aux", false},        {"aux.lua", false},    {"AUX.LUA", false},   {"Con.txt", false},
        {"nul.tar.gz", false}, {"com1.lua", false},   {"LPT9.ini", false},  {"prn .lua", false},
        {"prn. .lua", false},  {"conin$.lua", false}, {"CONOUT$.x", false},
        {"auxx.lua", true},    {"com0.lua", true},    {"com10.lua", true},  {"lpt.lua", true},
        {"a.aux", true},       {"nul_.lua", true},    {"xcon.lua", true},   {"con-1.lua", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isSafeComponent(c.component), c.safe) << c.component;
}

TEST(SafePath, PathBelowJoinsTheComponentsWithBackslashes) {
    struct Case {
        std::string path;
        bool allowFolder;
        std::string expected;
    } cases[] = {
        {"a/b\\c.lua", false, "B\\a\\b\\c.lua"},
        {"\x95\x5C/x", false, "B\\\x95\x5C\\x"},
        {"dir\\", true, "B\\dir\\"},
        {"dir\\", false, ""},
        {"dir\\\\", true, ""},
        {"\\dir", false, ""},
        {"/dir", false, ""},
        {"\xA1\xA1", false, ""},  // a full-width space alone is blank
        {"a\\\x81/b", false, ""},  // "/" is no trail byte: no hidden separator
        {"A\\aux.lua", false, ""},
        {"com3.d\\a.lua", false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(pathBelow("B\\", c.path, c.allowFolder), c.expected) << c.path;
    EXPECT_EQ(pathBelow("", "a", false), "");
}

}  // namespace
