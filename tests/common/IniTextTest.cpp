#include "common/IniText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(IniText, LoadsAndSavesFiles) {
    TempFolder folder;
    std::string source = folder.write("in.ini", "[s]\r\nk=v\nx=y\r\n");
    IniText ini;
    EXPECT_FALSE(loadIniFile(ini, folder.path() + "missing.ini"));
    ASSERT_TRUE(loadIniFile(ini, source));
    EXPECT_EQ(ini.get("s", "k"), "v");
    EXPECT_EQ(ini.get("s", "x"), "y");

    std::string target = folder.write("out.ini", "[other]\r\nkeep=1\r\n");
    ASSERT_TRUE(saveIniFile(ini, target));
    char value[32];
    GetPrivateProfileStringA("s", "x", "", value, sizeof value, target.c_str());
    EXPECT_STREQ(value, "y");
    GetPrivateProfileStringA("other", "keep", "", value, sizeof value, target.c_str());
    EXPECT_STREQ(value, "1");
    EXPECT_FALSE(saveIniFile(ini, "   "));
}

}  // namespace
