#include "app/AppState.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginManifest.h"
#include "plugins/UpdateBackup.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <optional>

namespace {

// A manifest as published: GBK, CR LF, the marker word in a comment.
const std::string kManifest =
    "; \xBD\xF5\xBA\xAF\r\n"  // 锦函
    "[interface]\r\n"
    "Zeta=1.5/Zeta name/desc/author\r\n"
    "Alpha=2.0/\xB2\xE5\xBC\xFE/\xC3\xE8\xCA\xF6/\xD7\xF7\xD5\xDF/extra\r\n"
    "Three=1.0/name/desc\r\n"
    "[Zeta]\r\nnum=3\r\nZeta1=Zeta\\a.lua\r\nZeta2=\r\nZeta3=Zeta\\sub\\b.ini\r\n"
    "[Alpha]\r\nnum=2\r\nAlpha1=..\\..\\evil.dll\r\nAlpha2=Alpha\\x.lua\r\n"
    "[Three]\r\nnum=1\r\nThree1=Three\\t.lua\r\n"
    "[..]\r\nnum=1\r\n..1=x.lua\r\n"
    "[Bad\\Name]\r\nnum=1\r\nBad\\Name1=y.lua\r\n"
    "[DeleteFile]\r\nnum=3\r\nDelFile1=Old\\\r\nDelFile2=\r\nDelFile3=Gone.lua\r\n";

class ManifestTest : public testing::Test {
protected:
    void SetUp() override {
        appState() = AppState{};
        appState().edition = kEditionFormal;
        appState().currentGamePath = game.path();
        editionManifest().loadText(kManifest);
    }
    void TearDown() override { appState() = AppState{}; }
    TempFolder game;
};

TEST_F(ManifestTest, OnlineListTakesFourPartsAndPlainFolderNames) {
    PluginList online;
    buildOnlineList(online);
    ASSERT_EQ(online.size(), 2u);
    EXPECT_EQ(online[0].folder, "Alpha");
    EXPECT_EQ(online[0].version, "2.0");
    EXPECT_EQ(online[0].name, "\xB2\xE5\xBC\xFE");
    EXPECT_EQ(online[0].author, "\xD7\xF7\xD5\xDF");
    EXPECT_EQ(online[1].folder, "Zeta");
    EXPECT_EQ(online[1].description, "desc");
}

TEST_F(ManifestTest, PluginFilesStayInsideInterface) {
    EXPECT_EQ(pluginFiles("Zeta"), (std::vector<std::string>{"Zeta\\a.lua", "Zeta\\sub\\b.ini"}));
    EXPECT_EQ(pluginFiles("Alpha"), std::vector<std::string>{"Alpha\\x.lua"});
    EXPECT_TRUE(pluginFiles("Missing").empty());
}

TEST(ManifestPaths, SafePathsAndFolderNames) {
    struct Case {
        std::string path;
        bool safe;
    } cases[] = {{"A\\b.lua", true},  {"A\\", true},          {"..\\x", false},      {"A\\..\\..\\x", false},
                 {"A\\..", false},    {"\\Windows\\x", false}, {"/etc/x", false},     {"C:\\x", false},
                 {"A\\b:stream", false}, {"A/../x", false},   {"A\\..b\\c", true},   {"A\\ .. \\c", false},
                 {"", false},
                 // "." and empty components name the folder above: ".\\" was interface\\ itself.
                 {".\\", false}, {".", false}, {"A\\.\\b", false}, {"A\\\\b", false}, {"A//b", false},
                 // Device names write to a device, whatever their extension.
                 {"NUL", false}, {"New\\aux.lua", false}, {"P\\COM1.lua", false}, {"lpt9", false},
                 {"x\\con.txt ", false}, {"x\\Nul .lua", false}, {"COM10.lua", true}, {"CONSOLE.lua", true},
                 // Names the system would change: trailing dots and blanks, wildcards.
                 {"A\\b.", false}, {"A\\b ", false}, {"A\\*.lua", false},
                 // A GBK character whose trail byte is "\\" is no separator.
                 {"\x95\x5C\\a.lua", true}};
    for (const Case& c : cases) EXPECT_EQ(isSafeManifestPath(c.path), c.safe) << c.path;
    struct Name {
        std::string name;
        bool plain;
    } names[] = {{"Vuri_AuctionTip", true}, {"\xB2\xE5\xBC\xFE", true}, {"", false}, {"  ", false}, {".", false},
                 {"..", false}, {"a\\b", false}, {"a/b", false}, {"c:", false}, {"nul", false}, {"a.", false},
                 {"\x95\x5C", true}, {"\x95\x5C\x95\x5C", true}};
    for (const Name& n : names) EXPECT_EQ(isPlainFolderName(n.name), n.plain) << n.name;
}

TEST_F(ManifestTest, DeleteEntriesNamingInterfaceItselfRemoveNothing) {
    for (const char* entry : {".\\", ".", "./", "Keep\\..\\", "Keep\\.\\"}) {
        SCOPED_TRACE(entry);
        editionManifest().clear();
        editionManifest().loadText(std::string("[DeleteFile]\r\nnum=1\r\nDelFile1=") + entry + "\r\n");
        game.write("interface\\Keep\\k.lua", "keep");
        game.write("interface\\Mine\\data.dat", "player data");
        EXPECT_TRUE(readDeleteList().empty());
        applyDeleteList();
        EXPECT_NE(GetFileAttributesA((game.path() + "interface\\Keep\\k.lua").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(GetFileAttributesA((game.path() + "interface\\Mine\\data.dat").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(ManifestTest, CountsAreBoundedByTheEntriesThatExist) {
    // A count that a server chose never drives a loop: these returned only after
    // the end of the integer range, or never.
    editionManifest().clear();
    editionManifest().loadText("[DeleteFile]\r\nnum=99999999999\r\nDelFile1=Old\\\r\n"
                               "[Huge]\r\nnum=2147483647\r\nHuge1=Huge\\a.lua\r\n");
    EXPECT_EQ(readDeleteList(), std::vector<std::string>{"Old\\"});
    EXPECT_EQ(pluginFiles("Huge"), std::vector<std::string>{"Huge\\a.lua"});
}

TEST_F(ManifestTest, DeleteListSkipsEmptyAndEscapingEntriesAndTouchesNothingOutside) {
    editionManifest().loadText("[DeleteFile]\r\nnum=7\r\nDelFile1=Old\\\r\nDelFile2=\r\nDelFile3=Gone.lua\r\n"
                               "DelFile4=..\\outside.txt\r\nDelFile5=C:\\outside.txt\r\nDelFile6=Keep\r\n"
                               "DelFile7=NotThere\\\r\n");
    game.write("interface\\Old\\a.lua", "x");
    game.write("interface\\Gone.lua", "x");
    game.write("interface\\Keep\\k.lua", "keep");  // named without "\": a file, never this folder
    std::string outside = game.write("outside.txt", "keep");
    EXPECT_EQ(readDeleteList(), (std::vector<std::string>{"Old\\", "Gone.lua", "Keep", "NotThere\\"}));
    applyDeleteList();
    EXPECT_EQ(GetFileAttributesA((game.path() + "interface\\Old").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((game.path() + "interface\\Gone.lua").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA((game.path() + "interface\\Keep\\k.lua").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(outside.c_str()), INVALID_FILE_ATTRIBUTES);
}

// An entry that stays because the game holds it open is a failure of the
// run, with or without the undo backup; what was removed is not.
TEST_F(ManifestTest, DeleteEntriesThatCannotBeRemovedAreCounted) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "with backup" : "without backup");
        editionManifest().clear();
        editionManifest().loadText("[DeleteFile]\r\nnum=4\r\nDelFile1=Held.lua\r\nDelFile2=Old\\\r\n"
                                   "DelFile3=Gone.lua\r\nDelFile4=Missing.lua\r\n");
        std::string held = game.write("interface\\Held.lua", "x");
        game.write("interface\\Old\\busy.lua", "x");
        game.write("interface\\Gone.lua", "x");
        FileHandle holdFile(CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        FileHandle holdFolderFile(CreateFileA((game.path() + "interface\\Old\\busy.lua").c_str(), GENERIC_READ,
                                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        std::optional<UpdateBackup> backup;
        if (keep) backup.emplace(game.path());
        EXPECT_EQ(applyDeleteList(editionManifest(), game.path(), backup ? &*backup : nullptr), 2);
        EXPECT_EQ(GetFileAttributesA((game.path() + "interface\\Gone.lua").c_str()), INVALID_FILE_ATTRIBUTES);
        holdFile.close();
        holdFolderFile.close();
        if (backup) backup->finish();
        removePluginFolder(game.path() + "interface\\");
        removePluginFolder(backupFolderOf(game.path()));
    }
}

TEST_F(ManifestTest, DownloadReplacesTheDocumentOnlyOnSuccess) {
    std::string body;
    int status = 200;
    LoopbackServer server([&](const LoopbackServer::Request&) { return LoopbackServer::answer(status, body); });
    appState().onlinePathsFormal = {server.url("/Plugin/KingSoft/")};
    CoInitialize(nullptr);
    body = "\xBD\xF5\xBA\xAF\n[interface]\nNew=1/n/d/a\n";  // bare LF line ends
    ASSERT_TRUE(函数_下载应用插件配置());
    EXPECT_EQ(editionManifest().get("interface", "New"), "1/n/d/a");
    EXPECT_EQ(editionManifest().get("interface", "Zeta"), "");  // replaced, not merged
    body = "<html>portal page</html>";
    EXPECT_FALSE(函数_下载应用插件配置());
    status = 404;
    body = "\xBD\xF5\xBA\xAF\r\n[interface]\r\nErr=1/n/d/a\r\n";
    EXPECT_FALSE(函数_下载应用插件配置());
    EXPECT_EQ(editionManifest().get("interface", "New"), "1/n/d/a");
    CoUninitialize();
    EXPECT_EQ(server.requests().front().head.find("GET /Plugin/KingSoft/Config.ini "), 0u);
}

}  // namespace
