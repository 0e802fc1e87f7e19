#include "app/AppState.h"
#include "plugins/PluginWork.h"
#include "plugins/PluginCatalogue.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

class PluginCatalogueTest : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        pluginWork() = PluginWork{};
        appState().currentGamePath = game.path();
    }
    void TearDown() override {
        appState() = AppState{};
        pluginWork() = PluginWork{};
    }
    void plugin(const std::string& folder, const std::string& section, const std::string& version = "1.0") {
        game.write("interface\\" + folder + "\\info.ini", "[" + section + "]\r\nname=N " + folder +
                                                             "\r\ndesc=D\r\nVuri_version= " + version + " \r\nauthor=A\r\n");
    }
    TempFolder game;
};

TEST(SortTexts, AscendingUnsignedBytesAndStable) {
    std::vector<std::string> texts{"alpha", "Zeta", "Beta", "\xB2\xE5", "B", "Be", "a"};
    sortTextsAscending(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"B", "Be", "Beta", "Zeta", "a", "alpha", "\xB2\xE5"}));
}

TEST_F(PluginCatalogueTest, CataloguesDescribedFoldersInByteOrderAndSetsUnknownsApart) {
    plugin("Zeta", "Zeta");
    plugin("alpha", "ALPHA");  // section names ignore case, like every profile name
    plugin("Beta", "Beta", "1.25");
    plugin("BF_Test", "BF_Test");
    plugin("Other", "Different");
    CreateDirectoryA((game.path() + "interface\\bf_plain").c_str(), nullptr);  // no descriptor
    CreateDirectoryA((game.path() + "interface\\NoInfo").c_str(), nullptr);
    pluginWork().unknownPlugins.push_back({"stale", "", "", "", "bf_old", 0});

    PluginList list{{"left over", "", "", "", "x", 2}};
    函数_取本地插件列表(list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].folder, "Beta");
    EXPECT_EQ(list[0].version, "1.25");
    EXPECT_EQ(list[0].name, "N Beta");
    EXPECT_EQ(list[0].author, "A");
    EXPECT_EQ(list[1].folder, "Other");
    EXPECT_EQ(list[1].name, "");
    EXPECT_EQ(list[1].version, "");
    EXPECT_EQ(list[2].folder, "Zeta");
    EXPECT_EQ(list[3].folder, "alpha");
    EXPECT_EQ(list[3].name, "N alpha");
    for (const auto& r : list) EXPECT_EQ(r.state, NotInstalled);
    ASSERT_EQ(pluginWork().unknownPlugins.size(), 1u);
    EXPECT_EQ(pluginWork().unknownPlugins[0].folder, "BF_Test");
}

TEST_F(PluginCatalogueTest, DescriptorsFollowTheProfileRules) {
    game.write("interface\\Quoted\\info.ini",
               "; comment\r\n[other]\r\ndesc=not this\r\n [quoted] \r\nNAME = \"Q name\" \r\nname=second\r\n"
               "Vuri_Version=\t2.5\r\nauthor\r\n[next]\r\nauthor=not this\r\n");
    PluginList list;
    函数_取本地插件列表(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Q name");
    EXPECT_EQ(list[0].version, "2.5");
    EXPECT_EQ(list[0].description, "");
    EXPECT_EQ(list[0].author, "");
}

TEST_F(PluginCatalogueTest, NoInterfaceFolderGivesEmptyLists) {
    pluginWork().unknownPlugins.push_back({});
    PluginList list{{}};
    函数_取本地插件列表(list);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(pluginWork().unknownPlugins.empty());
}

TEST_F(PluginCatalogueTest, RemovesAFolderWithReadOnlyAndHiddenFiles) {
    std::string file = game.write("interface\\P\\sub\\deep\\a.lua", "x");
    game.write("interface\\P\\b.ini", "y");
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesA((game.path() + "interface\\P\\sub").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(removePluginFolder(game.path() + "interface\\P"));
    EXPECT_EQ(GetFileAttributesA((game.path() + "interface\\P").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(removePluginFolder(game.path() + "interface\\Missing\\"));
}

TEST_F(PluginCatalogueTest, LinksInsideAFolderAreRemovedNeverFollowed) {
    std::string outside = game.write("precious\\keep.txt", "keep");
    game.write("interface\\P\\a.lua", "x");
    std::string link = game.path() + "interface\\P\\escape";
    if (!CreateSymbolicLinkA(link.c_str(), (game.path() + "precious").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "symbolic links cannot be made here (" << GetLastError() << ")";
    removePluginFolder(game.path() + "interface\\P\\");
    EXPECT_EQ(GetFileAttributesA((game.path() + "interface\\P").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(outside.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
