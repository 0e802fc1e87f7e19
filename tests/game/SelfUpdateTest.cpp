#include "common/FileIo.h"
#include "common/Handles.h"
#include "game/SelfUpdate.h"
#include "game/SigningFixture.h"
#include "net/ProgressDownload.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(SelfUpdateTest, DownloadAddressAndFilesBesideTheProgram) {
    EXPECT_EQ(upgradeDownloadUrl({"http://127.0.0.1/dl1/Client/"}, "2.42"),
              "http://127.0.0.1/dl1/Client/updata/2.42/Vandra.exe");
    EXPECT_EQ(upgradeDownloadUrl({}, "2.42"), "updata/2.42/Vandra.exe");
    EXPECT_EQ(upgradeTemporaryPath("C:\\A B\\"), "C:\\A B\\Vandra.tmp");
    EXPECT_EQ(upgradeScriptPath("C:\\A B\\"), "C:\\A B\\Vandra_Update.bat");
}

// cmd expands "%" even inside double quotes: each one of a path is doubled,
// the script's own "%0" is not.
TEST(SelfUpdateTest, ScriptTextForAFolderWithBlanksAndPercent) {
    const std::string golden =
        "@echo off\r\n"
        "ping 127.0.0.1 -n 03>nul\r\n"
        "Taskkill /f /im \"玄枢匣 100%%.exe\"\r\n"
        "ping 127.0.0.1 -n 01>nul\r\n"
        "Move /y \"D:\\Program Files\\50%% 工具\\Vandra.tmp\" \"D:\\Program Files\\50%% 工具\\玄枢匣 100%%.exe\"\r\n"
        "Del \"D:\\Program Files\\50%% 工具\\Vandra.tmp\"\r\n"
        "Start \"\" \"D:\\Program Files\\50%% 工具\\玄枢匣 100%%.exe\"\r\n"
        "del %0\r\n"
        "Exit\r\n";
    EXPECT_EQ(upgradeScriptText("D:\\Program Files\\50% 工具\\", "玄枢匣 100%.exe"), golden);
}

TEST(SelfUpdateTest, ScriptIsWrittenBesideTheProgramInGbk) {
    TempFolder program;
    std::string folder = program.path() + "带 空格 %PATH%\\";
    ASSERT_TRUE(makeFolders(folder));
    // Starting it would run the script; only its text matters here, so the start may fail.
    startUpgradeScript(folder, "Vandra.exe");
    Bytes written;
    ASSERT_TRUE(readFileBytes(upgradeScriptPath(folder), written));
    EXPECT_EQ(textOf(written), upgradeScriptText(folder, "Vandra.exe"));
    EXPECT_NE(textOf(written).find("%%PATH%%"), std::string::npos);
}

bool waitForFile(const std::string& path, DWORD timeoutMs) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(100))
        if (fileExists(path)) return true;
    return false;
}

// The script run for real: the new file takes the program's place in one
// rename; when the program file cannot be replaced (still held), the old
// program is left whole and started again. Either way nothing of the update
// stays behind. The program is a stand-in that records its start.
TEST(SelfUpdateTest, TheScriptReplacesTheProgramOrStartsTheOldOne) {
    Bytes client;
    ASSERT_TRUE(readFileBytes(testProgramFolder() + "recording_client.exe", client));
    Bytes newer = client;
    newer.push_back('N');  // data after the image: still a program, told apart by its bytes
    struct Case {
        const char* name;
        bool held;
    } cases[] = {{"replaced", false}, {"heldOpen", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder program;
        const std::string folder = program.path() + "程序 目录\\";
        // A name of this test's own: the script ends every process of that name.
        const std::string name = std::string("vdr_script_") + c.name + ".exe";
        ASSERT_TRUE(makeFolders(folder));
        ASSERT_TRUE(writeFileBytes(folder + name, client));
        ASSERT_TRUE(writeFileBytes(upgradeTemporaryPath(folder), newer));
        FileHandle holder;
        if (c.held)
            holder = FileHandle(CreateFileA((folder + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            0, nullptr));
        ASSERT_TRUE(startUpgradeScript(folder, name));
        ASSERT_TRUE(waitForFile(folder + name + ".launch", 60000)) << "the program was not started again";
        holder.close();
        Bytes now;
        ASSERT_TRUE(readFileBytes(folder + name, now));
        EXPECT_EQ(now, c.held ? client : newer);
        for (int i = 0; i < 100 && fileExists(upgradeScriptPath(folder)); ++i) Sleep(100);
        EXPECT_FALSE(fileExists(upgradeTemporaryPath(folder)));
        EXPECT_FALSE(fileExists(upgradeScriptPath(folder)));
    }
}

class UpdateSignatureTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testPublisherSha256().size(), 64u) << "the signing fixture has not run";
        ASSERT_TRUE(root.added());
    }
    TrustedTestRoot root;
};

TEST_F(UpdateSignatureTest, OnlyTheTestPublishersIntactSignatureIsAccepted) {
    std::string pin = testPublisherSha256();
    std::string upper;
    for (char c : pin) upper += char(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        const char* file;
        std::string pin;
        UpdateVerdict expected;
    } cases[] = {
        {"good.exe", pin, UpdateVerdict::Accepted},
        {"good.exe", upper, UpdateVerdict::Accepted},
        {"good.exe", "00" + pin.substr(2) + "; " + pin, UpdateVerdict::Accepted},  // a second, rotated key
        {"other.exe", pin, UpdateVerdict::WrongPublisher},  // same trusted root, another publisher
        {"selfsigned.exe", pin, UpdateVerdict::UntrustedChain},
        {"tampered.exe", pin, UpdateVerdict::BadSignature},
        {"unsigned.exe", pin, UpdateVerdict::NotSigned},
        {"missing.exe", pin, UpdateVerdict::Unreadable},
        {"good.exe", "", UpdateVerdict::NoPublisherPinned},
        {"good.exe", "00" + pin.substr(2), UpdateVerdict::WrongPublisher},
        // Only the whole thumbprint pins: never a part of it, nor more than it.
        {"good.exe", pin.substr(0, 2), UpdateVerdict::WrongPublisher},
        {"good.exe", pin.substr(0, 8), UpdateVerdict::WrongPublisher},
        {"good.exe", pin.substr(0, 63), UpdateVerdict::WrongPublisher},
        {"good.exe", pin.substr(1), UpdateVerdict::WrongPublisher},
        {"good.exe", pin + "0", UpdateVerdict::WrongPublisher},
        {"good.exe", pin.substr(0, 8) + "; " + pin.substr(8), UpdateVerdict::WrongPublisher},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(updateVerdictName(checkUpdateSignature(signingFile(c.file), c.pin)), updateVerdictName(c.expected))
            << c.file << " pinned " << c.pin;
}

// The publisher signs more than this program, and every build it signed stays
// valid: only this product, of the version announced, newer than the running
// one (2.41), may replace the program.
TEST_F(UpdateSignatureTest, OnlyThisProgramOfTheAnnouncedNewerVersionIsAccepted) {
    const struct {
        const char* file;  // good: 2.42, older: 2.40, otherproduct: another product at 2.42
        const char* announced;
        UpdateVerdict expected;
    } cases[] = {
        {"good.exe", "2.42", UpdateVerdict::Accepted},
        {"good.exe", "2.420", UpdateVerdict::Accepted},
        {"older.exe", "2.42", UpdateVerdict::VersionMismatch},  // an old build served as the new one
        {"good.exe", "2.43", UpdateVerdict::VersionMismatch},
        {"good.exe", "2.4", UpdateVerdict::VersionMismatch},
        {"good.exe", "", UpdateVerdict::VersionMismatch},
        {"older.exe", "2.40", UpdateVerdict::NotNewer},         // announced as what it is: still a rollback
        {"current.exe", "2.41", UpdateVerdict::NotNewer},       // the running version is not newer than itself
        {"otherproduct.exe", "2.42", UpdateVerdict::NotThisProgram},
        // This product at 2.42, but built for another machine type, or with a
        // second version resource that a system of another language reads.
        {"othermachine.exe", "2.42", UpdateVerdict::NotThisProgram},
        {"twoversions.exe", "2.42", UpdateVerdict::NotThisProgram},
        {"other.exe", "2.42", UpdateVerdict::WrongPublisher},   // the signature is checked first
        {"unsigned.exe", "2.42", UpdateVerdict::NotSigned},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(updateVerdictName(checkUpdateFile(signingFile(c.file), testPublisherSha256(), c.announced)),
                     updateVerdictName(c.expected))
            << c.file << " announced " << c.announced;
    ProgramIdentity identity = readProgramIdentity(signingFile("good.exe"));
    EXPECT_TRUE(identity.image);
    EXPECT_EQ(identity.productName, std::wstring(kProductName));
    EXPECT_EQ(identity.major * 100 + identity.minor, 242u);
    EXPECT_FALSE(readProgramIdentity(signingFile("publisher.sha256")).image);
}

TEST(UpdateSignatureUntrustedRootTest, TheRightSignerUnderAnUntrustedRootIsRejected) {
    ASSERT_EQ(testPublisherSha256().size(), 64u) << "the signing fixture has not run";
    removeTestRoot();
    EXPECT_STREQ(updateVerdictName(checkUpdateSignature(signingFile("good.exe"), testPublisherSha256())),
              updateVerdictName(UpdateVerdict::UntrustedChain));
}

struct WorkerCase {
    const char* file;
    UpgradeOutcome expected;
};

UpgradeJob jobFor(const LoopbackServer& server, const TempFolder& program, HWND sink) {
    return UpgradeJob{server.url("/Client/updata/2.42/Vandra.exe"), upgradeTemporaryPath(program.path()),
                      testPublisherSha256(), sink, RegisterWindowMessageA("Vandra_Update"), "2.42"};
}

void PrintTo(const WorkerCase& c, std::ostream* out) { *out << c.file; }

class UpgradeWorkerTest : public UpdateSignatureTest, public testing::WithParamInterface<WorkerCase> {};

TEST_P(UpgradeWorkerTest, KeepsOnlyAnAcceptedFile) {
    std::string body = signingFileContent(GetParam().file);
    ASSERT_FALSE(body.empty());
    LoopbackServer server([&](const LoopbackServer::Request&) { return LoopbackServer::answer(200, body); });
    TempFolder program;
    HWND sink = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    UpgradeJob job = jobFor(server, program, sink);
    std::vector<UpgradeOutcome> outcomes;
    upgradeFetchWorker(job, [&](UpgradeOutcome outcome) { outcomes.push_back(outcome); });
    DestroyWindow(sink);

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], GetParam().expected);
    bool accepted = GetParam().expected == kUpgradeAccepted;
    EXPECT_EQ(fileExists(job.temporaryPath), accepted);
    if (accepted) {
        Bytes written;
        ASSERT_TRUE(readFileBytes(job.temporaryPath, written));
        EXPECT_EQ(textOf(written), body);
    }
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA((program.path() + "*.tmp").c_str(), &found));
    int temporaries = 0;
    if (search) {
        do ++temporaries;
        while (FindNextFileA(search.get(), &found));
    }
    EXPECT_EQ(temporaries, accepted ? 1 : 0) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(Files, UpgradeWorkerTest,
                         testing::Values(WorkerCase{"good.exe", kUpgradeAccepted},
                                         WorkerCase{"other.exe", kUpgradeRejected},
                                         WorkerCase{"selfsigned.exe", kUpgradeRejected},
                                         WorkerCase{"tampered.exe", kUpgradeRejected},
                                         WorkerCase{"unsigned.exe", kUpgradeRejected},
                                         WorkerCase{"older.exe", kUpgradeRejected},
                                         WorkerCase{"otherproduct.exe", kUpgradeRejected},
                                         WorkerCase{"othermachine.exe", kUpgradeRejected},
                                         WorkerCase{"twoversions.exe", kUpgradeRejected},
                                         WorkerCase{"small.exe", kUpgradeTooSmall}),
                         [](const testing::TestParamInfo<WorkerCase>& p) {
                             std::string name = p.param.file;
                             return name.substr(0, name.find('.'));
                         });

// No program file of ours comes near the cap: the download stops there, with
// or without an announced length, and nothing is written.
TEST_F(UpdateSignatureTest, ADownloadOverTheProgramCapStopsAndWritesNothing) {
    const std::string body(kMaxProgramBytes + 1, 'x');
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced length" : "no length");
        LoopbackServer server([&](const LoopbackServer::Request&) {
            if (announced) return LoopbackServer::answer(200, body);
            LoopbackServer::Reply reply;
            reply.pieces = {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", body};
            reply.closeAfter = true;
            return reply;
        });
        TempFolder program;
        HWND sink = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        UpgradeJob job = jobFor(server, program, sink);
        std::vector<UpgradeOutcome> outcomes;
        upgradeFetchWorker(job, [&](UpgradeOutcome outcome) { outcomes.push_back(outcome); });
        MSG posted;
        WPARAM lastCode = 0;
        while (PeekMessageA(&posted, sink, job.progressMessage, job.progressMessage, PM_REMOVE)) lastCode = posted.wParam;
        DestroyWindow(sink);
        EXPECT_EQ(outcomes, std::vector<UpgradeOutcome>{kUpgradeDownloadFailed});
        EXPECT_EQ(lastCode, WPARAM(kDownloadFailed));
        EXPECT_FALSE(fileExists(job.temporaryPath));
    }
}

}  // namespace
