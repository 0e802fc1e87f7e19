#include "app/AppState.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

class SettingsTest : public testing::Test {
protected:
    void SetUp() override { appState().configIniPath = folder.path() + "Vandra.ini"; }
    void TearDown() override { appState().configIniPath.clear(); }
    std::string fileText() const {
        Bytes content;
        readFileBytes(appState().configIniPath, content);
        return textOf(content);
    }
    TempFolder folder;
};

TEST_F(SettingsTest, MissingFileGivesDefaults) {
    EXPECT_EQ(readSetting(setting::doWithUnknowns), "0");
    EXPECT_EQ(readSetting(setting::updateOnStart), "true");
    EXPECT_EQ(readSetting("nothing"), "");
    EXPECT_TRUE(readBoolSetting(setting::updateOnStart));
    EXPECT_FALSE(readBoolSetting(setting::autorunGame));
}

TEST_F(SettingsTest, BooleansIgnoreCaseAndOnlyTrueCounts) {
    struct Case {
        const char* value;
        bool expected;
    } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"1", false}, {"yes", false}, {"", false}};
    for (const Case& c : cases) {
        writeSetting(setting::updateOnStart.name, c.value);
        EXPECT_EQ(readBoolSetting(setting::updateOnStart), c.expected) << c.value;
    }
}

TEST_F(SettingsTest, WriteWithoutValueRemovesTheKey) {
    writeSetting("Select", "abc");
    EXPECT_EQ(readSetting("select"), "abc");  // key names ignore case
    writeSetting("Select");
    EXPECT_EQ(readSetting("Select", "gone"), "gone");
}

TEST_F(SettingsTest, LongValuesAreReadWhole) {
    std::string list;
    for (int i = 0; i < 800; ++i) list += "Plugin" + std::to_string(i) + "|";
    writeSetting(setting::unList.name, list);
    EXPECT_EQ(readSetting(setting::unList), list);
}

TEST_F(SettingsTest, UnreadableFilesGiveDefaults) {
    CreateDirectoryA(appState().configIniPath.c_str(), nullptr);  // a folder where the file should be
    EXPECT_EQ(readSetting(setting::doWithUnknowns), "0");
    RemoveDirectoryA(appState().configIniPath.c_str());

    std::string binary;
    for (int i = 0; i < 2048; ++i) binary += char((i * 131 + 7) & 0xFF);
    writeFileBytes(appState().configIniPath, bytesOf(binary));
    EXPECT_EQ(readSetting(setting::autorunGame), "false");
}

TEST_F(SettingsTest, NoSettingsFileMeansNothingIsReadOrWritten) {
    appState().configIniPath.clear();
    writeSetting("k", "v");
    EXPECT_EQ(readSetting("k", "d"), "d");
}

TEST_F(SettingsTest, AuthKeyIsStoredProtected) {
    const std::string key = "a1b2c3-secret-key";
    ASSERT_TRUE(writeAuthKey(key));
    std::string stored = fileText();
    EXPECT_EQ(stored.find(key), std::string::npos);
    EXPECT_NE(stored.find("AuthKey=dpapi1:"), std::string::npos);
    EXPECT_EQ(readAuthKey(), key);
}

TEST_F(SettingsTest, PlainAuthKeyFromAnEarlierVersionIsProtectedWhenFirstRead) {
    writeSetting("AuthKey", "plainkey");
    EXPECT_EQ(readAuthKey(), "plainkey");
    // Not left in the clear until the next login.
    EXPECT_EQ(fileText().find("plainkey"), std::string::npos);
    EXPECT_NE(fileText().find("AuthKey=dpapi1:"), std::string::npos);
    EXPECT_EQ(readAuthKey(), "plainkey");
}

TEST_F(SettingsTest, LogoutStoresAnEmptyKeyAndDamagedKeysReadEmpty) {
    writeAuthKey("k");
    ASSERT_TRUE(writeAuthKey(""));
    EXPECT_EQ(readAuthKey(), "");
    writeSetting("AuthKey", "dpapi1:zz");
    EXPECT_EQ(readAuthKey(), "");
    writeSetting("AuthKey", "dpapi1:00112233");
    EXPECT_EQ(readAuthKey(), "");
}

}  // namespace
