#include "game/FolderGrant.h"

#include "app/AppState.h"
#include "common/FolderAccess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(GrantFolderSwitch, SplitsTheCommandLineItsCallerWrites) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"/grant-folder \"C:\\Program Files (x86)\\JX3\" S-1-5-21-1", {"/grant-folder", "C:\\Program Files (x86)\\JX3", "S-1-5-21-1"}},
        {"  /grant-folder   D:\\JX3\\  ", {"/grant-folder", "D:\\JX3\\"}},
        {"/grant-folder \"\"", {"/grant-folder", ""}},
        {"/grant-folder \"D:\\剑网三\\bin\\zhcn\"", {"/grant-folder", "D:\\剑网三\\bin\\zhcn"}},
    };
    for (const Case& c : cases) EXPECT_EQ(commandLineWords(c.line), c.words) << c.line;
    // What the program writes comes back as it was meant, whatever the last backslash.
    EXPECT_EQ(commandLineWords(grantFolderParameters("C:\\Program Files\\JX3\\", "S-1-5-21-7")),
              (std::vector<std::string>{"/grant-folder", "C:\\Program Files\\JX3", "S-1-5-21-7"}));
    EXPECT_EQ(commandLineWords(grantFolderParameters("D:\\", "S-1-5-21-7"))[1], "D:\\");
}

TEST(GrantFolderSwitch, OpensOnlyAFolderTheProgramFoundOrTheUserChose) {
    TempFolder documents, machine;
    std::string user = currentUserSid();
    // The formal edition chosen in the settings, as bin\zhcn of its installation.
    std::string root = machine.path() + "Program Files (x86)\\剑网三\\";
    std::string client = root + "bin\\zhcn\\";
    machine.write("Program Files (x86)\\剑网三\\bin\\zhcn\\JX3Client.exe", "MZ");
    // Chosen too, but without a client in it: a settings file is not proof enough.
    std::string noClient = machine.path() + "Windows\\";
    machine.write("Windows\\system.ini", "x");
    std::string program = machine.path() + "玄枢匣\\";
    machine.write("玄枢匣\\Vandra.exe", "MZ");
    std::string other = machine.path() + "other\\";
    machine.write("other\\JX3Client.exe", "MZ");
    documents.write("玄枢匣\\Vandra.ini",
                    "[Setting]\r\ngamepath_formal=" + client + "\r\ngamepath_exp=" + noClient + "\r\n");
    struct Case {
        const char* name;
        std::string line;
        std::optional<int> status;
    } cases[] = {
        {"notTheSwitch", "", std::nullopt},
        {"anotherSwitch", "/something \"" + client + "\"", std::nullopt},
        {"noFolder", "/grant-folder", kGrantUsage},
        {"emptyFolder", "/grant-folder \"\"", kGrantUsage},
        {"tooManyWords", "/grant-folder \"" + client + "\" " + user + " more", kGrantUsage},
        {"chosenClient", grantFolderParameters(client, user), kGrantDone},
        {"chosenClientOtherCase", "/GRANT-FOLDER \"" + machine.path() + "PROGRAM FILES (X86)\\剑网三\\BIN\\ZHCN\"", kGrantDone},
        {"itsInstallation", grantFolderParameters(root, user), kGrantDone},
        {"theProgramsFolder", grantFolderParameters(program, user), kGrantDone},
        {"chosenButNoClient", grantFolderParameters(noClient, user), kGrantRefused},
        {"aClientNobodyChose", grantFolderParameters(other, user), kGrantRefused},
        {"belowTheClient", grantFolderParameters(client + "interface\\", user), kGrantRefused},
        {"aboveTheInstallation", grantFolderParameters(machine.path() + "Program Files (x86)\\", user), kGrantRefused},
        {"climbingOut", grantFolderParameters(client + "..\\..\\..\\other", user), kGrantRefused},
        {"climbingBackIn", grantFolderParameters(client + "..\\zhcn", user), kGrantDone},
        {"notAUser", grantFolderParameters(client, "everyone"), kGrantFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runGrantFolderSwitch(c.line, documents.path(), program), c.status);
    }
    appState() = AppState{};
}

TEST(GrantFolderSwitch, OpensAGameFoldersWholeInstallation) {
    EXPECT_EQ(grantFolderFor("D:\\Games\\JX3\\bin\\zhcn\\"), "D:\\Games\\JX3\\");
    EXPECT_EQ(grantFolderFor("D:\\Games\\JX3\\BIN\\ZHCN"), "D:\\Games\\JX3\\");
    EXPECT_EQ(grantFolderFor("D:\\Games\\JX3\\"), "D:\\Games\\JX3\\");
    EXPECT_EQ(grantFolderFor(""), "");
}

}  // namespace
