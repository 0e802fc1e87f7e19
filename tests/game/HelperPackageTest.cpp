/*
 * Tests adding one extra package to a game client and taking it out again, which touches two
 * places: the numbered entries in the client's package.ini and a file in its pak folder. The
 * fixture builds a throwaway client tree, a test writes a list into it, runs an operation, then
 * reads both places back. Some tests pass the client folder directly; others use the forms without
 * arguments, which take it from appState() and remember it in a setting. That state is shared by
 * the whole process, so the fixture resets it around each test.
 */
#include "app/AppState.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "game/HelperPackage.h"
#include "support/CaseName.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>

namespace {

using Section = std::map<std::string, std::string>;

// Every key of section "SO3Client" as the profile functions see it.
Section sectionOf(const std::string& ini) {
    // 64 KiB covers the largest section read here, one value of about 12,000 characters plus short
    // entries. A section that did not fit would be cut short, and the comparison would then fail
    // for the wrong reason.
    std::string buffer(1 << 16, '\0');
    DWORD length = GetPrivateProfileSectionA("SO3Client", buffer.data(), DWORD(buffer.size()), ini.c_str());
    Section keys;
    // Entries come back as NUL-terminated strings laid end to end. With "0=A.pak" and "1=B.pak",
    // `at` goes 0, 8, 16 and the loop ends.
    for (size_t at = 0; at < length;) {
        std::string line = buffer.c_str() + at;
        at += line.size() + 1;
        size_t equals = line.find('=');
        // Splitting at the first '=' keeps any later one in the value. Lines without '=' are
        // dropped, and a key that occurs twice keeps its last value, so duplicates do not show in
        // the result.
        if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// Builds both the input and the expected result: each entry gets its position as key, so {"A.pak",
// "B.pak"} with extra {"5", "X.pak"} becomes 0, 1 and 5. An entry replaces an extra that has the
// same number. Comparing maps leaves the order of lines in the file out of the check.
Section listSection(const std::vector<std::string>& entries, const Section& extra = {}) {
    Section keys = extra;
    for (size_t i = 0; i < entries.size(); ++i) keys[std::to_string(i)] = entries[i];
    return keys;
}

std::string iniText(const Section& keys) {
    // Section Other also has a key "0", so an operation that mixed up the sections would damage it
    // and be noticed.
    std::string text = "[Other]\r\n0=kept\r\n[SO3Client]\r\n";
    // The map sorts keys as text, so in longer lists "10" is written before "2". The operations
    // have to go by key, not by line order.
    for (auto& [key, value] : keys) text += key + "=" + value + "\r\n";
    return text;
}

std::vector<std::string> numbered(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("data" + std::to_string(i) + ".pak");
    return names;
}

// The list is taken by value, so the caller's stays as it was. `at` may equal the size, which
// appends: with(numbered(36), 36, kHelper) puts the helper under key 36. A larger `at` is not
// allowed.
std::vector<std::string> with(std::vector<std::string> list, size_t at, const std::string& name) {
    list.insert(list.begin() + std::ptrdiff_t(at), name);
    return list;
}

std::string fileText(const std::string& path) {
    Bytes bytes;
    readFileBytes(path, bytes);
    return textOf(bytes);
}

// A client folder of the formal edition: D:\JX3\bin\zhcn\ with the pak folder beside bin.
class HelperPackageTest : public testing::Test {
protected:
    void SetUp() override {
        // The reset comes first because the assignments below fill in the new state. Paths are
        // joined by plain concatenation, so each folder string has to end in a backslash.
        appState() = AppState{};
        appState().configIniPath = temp.path() + "Vandra.ini";
        client = temp.path() + "JX3\\bin\\zhcn\\";
        makeFolders(client);
        makeFolders(temp.path() + "JX3\\pak\\");
        ini = client + "package.ini";
        pak = temp.path() + "JX3\\pak\\Vandra.pak";
        appState().currentGamePath = client;
    }
    // Without this, later tests in the same process would inherit paths into a temporary folder
    // that is no longer theirs.
    void TearDown() override { appState() = AppState{}; }
    // An empty `folder` means the fixture's client. Any other folder needs its trailing backslash.
    void writeList(const Section& keys, const std::string& folder = {}) const {
        writeFileBytes((folder.empty() ? client : folder) + "package.ini", bytesOf(iniText(keys)));
    }

    TempFolder temp;
    std::string client, ini, pak;
    // A view that owns nothing; it serves both as the input of an add and as the expected content
    // of the pak file.
    std::string_view bytes = helperPackageBytes();
};

TEST_F(HelperPackageTest, TheProgramCarriesThePackage) {
    // The size is pinned, so replacing the carried package means updating this number too.
    ASSERT_EQ(bytes.size(), 9966u);
    EXPECT_EQ(bytes.substr(0, 4), "PACK");
}

struct ListCase {
    const char* name;
    std::vector<std::string> list;
    Section extra;  // keys outside the run of the list
    HelperAdd added;
    std::vector<std::string> afterAdd, afterRemove;
    // GoogleTest finds this overload by argument lookup and prints the case name instead of a dump
    // of the object's bytes.
    friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PackageListTest : public HelperPackageTest, public testing::WithParamInterface<ListCase> {};

TEST_P(PackageListTest, AddThenRemove) {
    const ListCase& c = GetParam();
    writeList(listSection(c.list, c.extra));
    // A refused add must change neither place, and the removal below runs after a refusal too.
    // `extra` is expected unchanged in both comparisons.
    EXPECT_EQ(addHelperPackageTo(client, bytes), c.added);
    EXPECT_EQ(sectionOf(ini), listSection(c.afterAdd, c.extra));
    if (c.added == HelperAdd::Added) EXPECT_EQ(fileText(pak), bytes);
    else EXPECT_FALSE(fileExists(pak));

    removeHelperPackageFrom(client);
    EXPECT_EQ(sectionOf(ini), listSection(c.afterRemove, c.extra));
    EXPECT_FALSE(fileExists(pak));
    // The rest of the file is the client's.
    char other[16] = {};
    GetPrivateProfileStringA("Other", "0", "", other, sizeof other, ini.c_str());
    EXPECT_STREQ(other, "kept");
}

const std::string kHelper = "Vandra.pak";
// Longer than the 10,239 bytes the profile functions give for a small buffer.
const std::string kLongValue = "long.pak|" + std::string(12000, 'v');

// The helper takes the first free key, so no entry of the client's is moved or
// rewritten; removing it frees that key again.
INSTANTIATE_TEST_SUITE_P(
    Lists, PackageListTest,
    testing::Values(
        // No key "0": the client lists no package, so the helper is not added.
        ListCase{"EmptyListUntouched", {}, {{"1", "A.pak"}}, HelperAdd::EmptyList, {}, {}},
        ListCase{"TwoPackages", {"A.pak", "B.pak"}, {}, HelperAdd::Added, {"A.pak", "B.pak", kHelper},
                 {"A.pak", "B.pak"}},
        // Keys after a gap are not part of the list, but they are the client's.
        ListCase{"KeysAfterAGapKept", {"A.pak", "B.pak"}, {{"3", "C.pak"}, {"9", "D.pak"}}, HelperAdd::Added,
                 {"A.pak", "B.pak", kHelper}, {"A.pak", "B.pak"}},
        ListCase{"LongValueKeptWhole", {"A.pak", kLongValue}, {}, HelperAdd::Added, {"A.pak", kLongValue, kHelper},
                 {"A.pak", kLongValue}},
        // An earlier version put the helper first: the entries move back down whole.
        ListCase{"FirstFromAnEarlierVersion", {kHelper, "A.pak", kLongValue, kHelper}, {{"6", "C.pak"}},
                 HelperAdd::Added, {kHelper, "A.pak", kLongValue, kHelper}, {"A.pak", kLongValue}},
        ListCase{"CaseSensitiveNames", {"A.pak", "vandra.pak", "VANDRA.PAK"}, {}, HelperAdd::Added,
                 {"A.pak", "vandra.pak", "VANDRA.PAK", kHelper}, {"A.pak", "vandra.pak", "VANDRA.PAK"}},
        ListCase{"ThirtySixFit", numbered(36), {}, HelperAdd::Added, with(numbered(36), 36, kHelper), numbered(36)},
        // No key of 0 to 36 is free.
        ListCase{"ThirtySevenDoNotFit", numbered(37), {}, HelperAdd::NoRoom, numbered(37), numbered(37)},
        ListCase{"ThirtySevenWithTheHelperInItsKey", with(numbered(36), 36, kHelper), {}, HelperAdd::Added,
                 with(numbered(36), 36, kHelper), numbered(36)},
        ListCase{"ThirtyEightDoNotFit", numbered(38), {}, HelperAdd::NoRoom, numbered(38), numbered(38)},
        // Taking the helper out of a list longer than the room moves every
        // entry down and leaves no duplicate at the end.
        ListCase{"LongListLosesNothing", with(numbered(38), 0, kHelper), {}, HelperAdd::Added,
                 with(numbered(38), 0, kHelper), numbered(38)},
        ListCase{"KeysAboveTheRoomKept", {"A.pak"}, {{"40", "Z.pak"}}, HelperAdd::Added, {"A.pak", kHelper},
                 {"A.pak"}}),
    CaseName());

TEST_F(HelperPackageTest, AListWithoutTheHelperIsNotRewritten) {
    // A stray key after a gap would be deleted by any rewrite of the list.
    writeList(listSection({"A.pak", "B.pak"}, {{"5", "X.pak"}}));
    HelperRemoval removal = removeHelperPackageFrom(client);
    EXPECT_EQ(removal.entriesRemoved, 0u);
    EXPECT_FALSE(removal.listWritten);
    EXPECT_EQ(sectionOf(ini), listSection({"A.pak", "B.pak"}, {{"5", "X.pak"}}));
}

TEST_F(HelperPackageTest, WithoutAListNoPackageFileIsTouched) {
    // package.ini without key "0", or without package.ini at all.
    for (bool withIni : {true, false}) {
        SCOPED_TRACE(withIni ? "no key 0" : "no package.ini");
        if (withIni) writeList({{"1", "A.pak"}});
        else DeleteFileA(ini.c_str());
        // The content differs from the program's own bytes, so both an overwrite by the add and a
        // deletion by the removal would show.
        writeFileBytes(pak, bytesOf("someone else's"));
        // Any result but Added passes, so the test does not fix which refusal a missing
        // package.ini gives.
        EXPECT_NE(addHelperPackageTo(client, bytes), HelperAdd::Added);
        removeHelperPackageFrom(client);
        EXPECT_EQ(fileText(pak), "someone else's");
        // The add must not create a package.ini where there was none.
        EXPECT_EQ(fileExists(ini), withIni);
    }
}

TEST_F(HelperPackageTest, AnExistingPackageFileHoldsTheProgramsBytesAfterAnAdd) {
    struct {
        const char* name;
        std::string before;
    } cases[] = {{"other bytes", "PACK old helper"}, {"same bytes", std::string(bytes)}, {"none", ""}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeList(listSection({"A.pak"}));
        // The previous round leaves a package behind; deleting it gives the "none" case, whose
        // empty `before` writes no file, a real start without one.
        DeleteFileA(pak.c_str());
        if (!c.before.empty()) writeFileBytes(pak, bytesOf(c.before));
        EXPECT_EQ(addHelperPackageTo(client, bytes), HelperAdd::Added);
        EXPECT_EQ(fileText(pak), bytes);
        // Only the package is left in the folder: no temporary file.
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((temp.path() + "JX3\\pak\\*").c_str(), &found);
        int files = 0;
        if (search != INVALID_HANDLE_VALUE) {
            // The "*" pattern also returns "." and "..", which carry the directory attribute and
            // so add nothing. If the search fails, the count stays 0 and the check below fails.
            do files += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            while (FindNextFileA(search, &found));
            FindClose(search);
        }
        EXPECT_EQ(files, 1);
    }
}

TEST_F(HelperPackageTest, WithoutAPakFolderTheListIsLeftAlone) {
    // RemoveDirectoryA removes only empty folders, which this one still is.
    RemoveDirectoryA((temp.path() + "JX3\\pak").c_str());
    writeList(listSection({"A.pak", "B.pak"}));
    // When the package file cannot be written, the list must not gain an entry for it, and the
    // missing folder is not created either.
    EXPECT_EQ(addHelperPackageTo(client, bytes), HelperAdd::FileFailed);
    EXPECT_EQ(sectionOf(ini), listSection({"A.pak", "B.pak"}));
    EXPECT_FALSE(isFolder(temp.path() + "JX3\\pak"));
}

TEST_F(HelperPackageTest, AnOversizedListIsNotTouched) {
    // The helper is already listed, so a removal would have something to take out; that it writes
    // nothing is then due to the size.
    std::string text = iniText(listSection({"A.pak", kHelper}));
    // The padding alone is as long as the limit, so the text around it takes the file over.
    text += "; " + std::string(kClientIniLimit, 'x') + "\r\n";
    writeFileBytes(ini, bytesOf(text));
    EXPECT_NE(addHelperPackageTo(client, bytes), HelperAdd::Added);
    EXPECT_FALSE(removeHelperPackageFrom(client).listWritten);
    Bytes after;
    ASSERT_TRUE(readFileBytes(ini, after));
    EXPECT_EQ(after.size(), text.size());
}

TEST_F(HelperPackageTest, NoClientFolderNoChange) {
    for (std::string folder : {std::string(), temp.path() + "missing\\"}) {
        EXPECT_EQ(addHelperPackageTo(folder, bytes), HelperAdd::NoClient);
        HelperRemoval removal = removeHelperPackageFrom(folder);
        EXPECT_FALSE(removal.listWritten);
    }
}

struct PathCase {
    const char* name;
    std::string folder, package;
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class HelperPackagePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(HelperPackagePathTest, FollowsTheBinZhcnRule) {
    EXPECT_EQ(helperPackagePath(GetParam().folder), GetParam().package);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, HelperPackagePathTest,
    testing::Values(PathCase{"BinZhcn", "D:\\Game\\bin\\zhcn\\", "D:\\Game\\pak\\Vandra.pak"},
                    PathCase{"AnyLetterCase", "D:\\Game\\BIN\\ZhCn\\", "D:\\Game\\pak\\Vandra.pak"},
                    PathCase{"WithoutBackslash", "D:\\Game\\bin\\zhcn", "D:\\Game\\pak\\Vandra.pak"},
                    PathCase{"InstallFolder", "D:\\Game\\", "D:\\Game\\pak\\Vandra.pak"},
                    PathCase{"ExperienceFolder", "D:\\Game\\bin\\zhcn_exp\\", "D:\\Game\\bin\\zhcn_exp\\pak\\Vandra.pak"},
                    PathCase{"NoFolderAboveBin", "bin\\zhcn\\", "bin\\zhcn\\pak\\Vandra.pak"},
                    // 0x95 0x5C is one GBK character: its second byte is no separator.
                    PathCase{"TrailByteBeforeBin", "D:\\\x95\\bin\\zhcn\\", "D:\\\x95\\bin\\zhcn\\pak\\Vandra.pak"}),
    CaseName());

TEST(ParentFolder, DropsOneTrailingBackslashAndTheLastComponent) {
    struct {
        std::string path, parent;
    } cases[] = {{"D:\\Game\\bin\\zhcn\\", "D:\\Game\\bin\\"},
                 {"D:\\Game\\bin\\", "D:\\Game\\"},
                 {"D:\\Game", "D:\\"},
                 {"Game", ""},
                 {"", ""},
                 {"D:\\\x95\\", "D:\\"}};
    for (auto& c : cases) EXPECT_EQ(parentFolder(c.path), c.parent) << c.path;
}

TEST_F(HelperPackageTest, IsDirectoryOnlyForExistingFolders) {
    EXPECT_TRUE(isDirectory(client));
    EXPECT_TRUE(isDirectory(temp.path() + "JX3"));
    EXPECT_FALSE(isDirectory(client + "package.ini.missing"));
    // Creates package.ini, so the next check meets an existing file and not just a missing name.
    writeList({});
    EXPECT_FALSE(isDirectory(ini));
    EXPECT_FALSE(isDirectory(""));
}

// The program's operations remember where the helper went.
TEST_F(HelperPackageTest, CleanUpHappensWhereThePackageWentAfterAnEditionSwitch) {
    std::string other = temp.path() + "Snda\\";
    makeFolders(other + "pak\\");
    writeList(listSection({"A.pak"}));
    writeList(listSection({"S.pak"}), other);

    ASSERT_TRUE(addHelperPackage());
    EXPECT_EQ(sectionOf(ini), listSection({"A.pak", kHelper}));
    appState().currentGamePath = other;  // the user switched edition
    // Works from the folder remembered by the add, not from currentGamePath, which by now names
    // the other client.
    removeHelperPackage();
    EXPECT_EQ(sectionOf(ini), listSection({"A.pak"}));
    EXPECT_FALSE(fileExists(pak));
    EXPECT_EQ(sectionOf(other + "package.ini"), listSection({"S.pak"}));
    EXPECT_EQ(readSetting(setting::helperPackageFolders), "");
}

TEST_F(HelperPackageTest, APackageInUseIsRememberedUntilItCanBeDeleted) {
    writeList(listSection({"A.pak"}));
    ASSERT_TRUE(addHelperPackage());
    EXPECT_EQ(readSetting(setting::helperPackageFolders), client);
    {
        // The running game holds it open.
        FileHandle held(CreateFileA(pak.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        // The handle shares reading but not deletion, so Windows refuses to delete the file until
        // the handle is closed at the end of this block.
        ASSERT_TRUE(held.valid());
        // With no current client, the removal can find the folder only through the setting.
        appState().currentGamePath.clear();
        // The entry leaves the list although the file cannot be deleted yet. The folder stays
        // remembered so that a later call can finish the work.
        EXPECT_EQ(removeHelperPackage(), 0);
        EXPECT_EQ(sectionOf(ini), listSection({"A.pak"}));
        EXPECT_TRUE(fileExists(pak));
        EXPECT_EQ(readSetting(setting::helperPackageFolders), client);
    }
    EXPECT_EQ(removeHelperPackage(), 1);
    EXPECT_FALSE(fileExists(pak));
    EXPECT_EQ(readSetting(setting::helperPackageFolders), "");
}

TEST_F(HelperPackageTest, AHelperThatDoesNotFitIsNotRemembered) {
    writeList(listSection(numbered(37)));
    // The 37 entries occupy keys 0 to 36, so the add is refused. Nothing went into this client, so
    // there is nothing to remember for a later removal.
    EXPECT_FALSE(addHelperPackage());
    EXPECT_EQ(readSetting(setting::helperPackageFolders), "");
    EXPECT_EQ(sectionOf(ini), listSection(numbered(37)));
}

// The game's own window, as the tick looks for it.
LRESULT CALLBACK plainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(HelperPackageTest, TheTickRemovesThePackageOnlyWhileNoGameWindowExists) {
    writeList(listSection({"A.pak"}));
    ASSERT_EQ(addHelperPackageTo(client, bytes), HelperAdd::Added);

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = plainProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KGWin32App";
    RegisterClassA(&windowClass);
    // The window is created without WS_VISIBLE and never shown; its existence is enough to hold
    // the removal back.
    HWND game = CreateWindowExA(0, "KGWin32App", "剑侠情缘网络版叁", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(game);
    onPakCheckTimer();
    EXPECT_EQ(sectionOf(ini), listSection({"A.pak", kHelper}));
    EXPECT_TRUE(fileExists(pak));

    // DestroyWindow finishes before it returns, so the next tick no longer finds the window.
    DestroyWindow(game);
    onPakCheckTimer();
    EXPECT_EQ(sectionOf(ini), listSection({"A.pak"}));
    EXPECT_FALSE(fileExists(pak));
    // A class can be unregistered only once its windows are gone. Doing so lets the test register
    // the name again when it is repeated in one process.
    UnregisterClassA("KGWin32App", GetModuleHandleA(nullptr));
}

}  // namespace
