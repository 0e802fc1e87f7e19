#include "account/ConfigCloud.h"

#include "account/ConfigFormats.h"
#include "common/FileIo.h"
#include "net/ProgressDownload.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "support/Utf8Text.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

// The list reply: a JSON text of stored name -> time inside "data".
std::string listReply(const std::string& innerJsonUtf8) {
    std::string escaped;
    for (char c : innerJsonUtf8) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return R"({"msgid":12,"data":")" + escaped + R"("})";
}

TEST(ConfigList, MembersInDocumentOrder) {
    auto members = parseConfigListReply(listReply(u8(u8R"({"z_r_s_b.dat":"2026-01-02","a_电信[$]一区_s_角色.dat":"2026-01-01"})")));
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ((*members)[0].first, "z_r_s_b.dat");
    EXPECT_EQ((*members)[1].first, "a_电信[$]一区_s_角色.dat");  // now GBK
    EXPECT_EQ((*members)[1].second, "2026-01-01");

    auto empty = parseConfigListReply(listReply("{}"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(ConfigList, ReplyOfAnotherShapeIsAFailedList) {
    for (const char* reply : {
             "not json",
             R"({"msgid":8,"error":"invalid authkey"})",
             R"({"msgid":12,"data":{"a_r_s_t.dat":"x"}})",
             R"({"msgid":12,"data":"[1,2]"})",
             R"({"msgid":12,"data":"not json"})",
             R"({"msgid":12,"data":"{\"a_r_s_t.dat\":5}"})",
             R"(["data"])",
         })
        EXPECT_FALSE(parseConfigListReply(reply).has_value()) << reply;
}

TEST(ConfigList, EntriesUnescapedAndHostileNamesLeftOut) {
    std::vector<std::pair<std::string, std::string>> members = {
        {"my[#]acc_r1[$]r2_srv[#]1_role.dat", "t1"},
        {"acc_r_s.dat", "too few parts"},
        {"acc_r_s_role.txt", "not .dat"},
        {"acc_..[$]..[$]windows_s_role.dat", "climbs out"},
        {".._r_s_role.dat", "account .."},
        {"acc_C:_s_role.dat", "drive"},
        {"C:[$]x_r_s_role.dat", "drive in the account"},
        {"acc_[$]r_s_role.dat", "leading separator"},
        {"acc_r[$][$]r_s_role.dat", "empty component"},
        {"acc_r_s_role[$]..[$]x.dat", "separator in the role"},
        {"acc_r/../.._s_role.dat", "slash"},
        {"acc_._s_role.dat", "dot"},
        {"acc_r_con_x.dat", "file name is fine"},
        {"acc_r_s_a_b.dat", "role with underscore"},
    };
    std::vector<ConfigEntry> entries = configEntriesOf(members);
    std::vector<std::string> names;
    for (const ConfigEntry& e : entries) names.push_back(e.serverFileName);
    EXPECT_EQ(names, (std::vector<std::string>{"my[#]acc_r1[$]r2_srv[#]1_role.dat", "acc_r_con_x.dat",
                                               "acc_r_s_a_b.dat"}));
    ASSERT_FALSE(entries.empty());
    const ConfigEntry& first = entries[0];
    EXPECT_EQ(first.account, "my_acc");
    EXPECT_EQ(first.region, "r1\\r2");
    EXPECT_EQ(first.server, "srv_1");
    EXPECT_EQ(first.role, "role");
    EXPECT_EQ(first.uploadTime, "t1");
    EXPECT_EQ(localPathOf(first, "C:\\game\\"), "C:\\game\\userdata\\my_acc\\r1\\r2\\srv_1_role.dat");
    EXPECT_EQ(entries[2].role, "a_b");  // the name's last part runs to ".dat"
}

TEST(ConfigList, HostileNamesAreSplitAtOnce) {
    // A backtracking pattern took minutes for a few hundred "_" and overflowed
    // the stack on a name of 8,000 characters.
    const std::string x8000(8000, 'x');
    std::vector<std::pair<std::string, std::string>> members = {
        {std::string(300, '_') + ".dat", "underscores only"},
        {"a" + std::string(300, '_') + ".dat", "underscores after the account"},
        {"a_b_c" + std::string(250, '_'), "underscores without .dat"},
        {"acc_zone_srv_" + x8000 + ".dat", "8,000 characters"},
        {"acc_zone_srv_" + x8000, "8,000 characters without .dat"},
        {x8000 + ".dat", "8,000 characters without _"},
        {"acc_r_s_role.dat", "t1"},
        {"acc_r_s_" + std::string(200, '_') + "x.dat", "underscores in the role"},
        {"acc_r_s_role.dat.bak", "not ending in .dat"},
    };
    for (int i = 0; i < 50; ++i) members.push_back({std::string(200 + i, '_') + "x_y_z.dat", "more underscores"});
    DWORD start = GetTickCount();
    std::vector<ConfigEntry> entries = configEntriesOf(members);
    EXPECT_LT(GetTickCount() - start, 1000u);
    std::vector<std::string> roles;
    for (const ConfigEntry& e : entries) roles.push_back(e.role);
    EXPECT_EQ(roles, (std::vector<std::string>{"role", std::string(200, '_') + "x"}));
}

TEST(ConfigList, ReplyReadIntoEntriesOrFailed) {
    std::string good = listReply(u8(u8R"({"acc_r_s_role.dat":"t","bad.dat":"t"})"));
    std::optional<std::vector<ConfigEntry>> entries = configListOf(good);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].role, "role");
    EXPECT_FALSE(configListOf(""));
    EXPECT_FALSE(configListOf("not json"));
    // No real list is this large: it is not read at all.
    std::string padded = good;
    padded.insert(1, kMaxListReplyBytes, ' ');
    EXPECT_FALSE(configListOf(padded));
}

TEST(ConfigDownload, AddressFromTheLowerCasedUserName) {
    ConfigEntry entry{"a", "r", "s", "角 色", "", "a_r_s_角 色.dat"};
    // MD5 of "tester" whatever the case of the name typed.
    EXPECT_EQ(downloadUrlOf(entry, "http://h/cfg/", "TeStEr"),
              "http://h/cfg/f5/d1/f5d1278e8109edd94e1e4197e04873b9/a%5Fr%5Fs%5F%E8%A7%92 %E8%89%B2%2Edat");
    EXPECT_EQ(userFolderDigest("玩家"), "069a4b89ae4e24f7718e5df99e80b75d");
    // Characters whose GBK trail byte is an upper-case ASCII letter stay themselves.
    EXPECT_EQ(userFolderDigest("風Ab"), "f64ac90e36c632c9ad0f426913c46bcf");
    EXPECT_EQ(userFolderDigest("黃網"), "9133d09a3f973cbd33ce85f62d6eb93b");
    EXPECT_EQ(userFolderDigest("華學關長門"), "6e1f2fce59135cd7f43477f99fe974e8");
}

TEST(ConfigDownload, SizesInKilobytesWithTwoDecimals) {
    struct Case {
        unsigned long long bytes;
        const char* text;
    } cases[] = {{1536, "1.50"}, {2048, "2.00"}, {0, "0.00"}, {1, "0.00"}, {1029, "1.00"}, {1030, "1.01"}};
    for (const Case& c : cases) EXPECT_EQ(kilobytesText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(cloud_text::downloadStarted(1536), "开始下载配置文件，文件大小：1.50KB……");
}

class InstallTest : public testing::Test {
protected:
    InstallJob job(const ConfigEntry& entry) {
        return {entry, game.path(), data.path() + "backup\\", "20260102-030405"};
    }
    std::string userdata() const { return game.path() + "userdata\\"; }
    Bytes bundle(const std::string& role, const char* config) {
        return packBlob(makeConfigBundle(bytesOf(role), config ? std::optional<Bytes>(bytesOf(config)) : std::nullopt));
    }
    TempFolder game, data;
    ConfigEntry twoLevels{"my_acc", "r1\\r2", "srv", "role", "t", "my[#]acc_r1[$]r2_srv_role.dat"};
};

TEST_F(InstallTest, NewFilesGoIntoNestedFolders) {
    InstallResult result = installDownloadedConfig(job(twoLevels), bundle("role bytes", "cfg bytes"));
    EXPECT_EQ(result.kind, InstallResult::kWritten);
    EXPECT_FALSE(result.overwritten);
    EXPECT_EQ(result.backupFolder, "");
    EXPECT_EQ(fileText(userdata() + "my_acc\\r1\\r2\\srv_role.dat"), "role bytes");
    EXPECT_EQ(fileText(userdata() + "my_acc\\r1\\config.dat"), "cfg bytes");
    EXPECT_EQ(cloud_text::downloadDone(result), "配置下载完成！");
}

TEST_F(InstallTest, ReplacedFilesAreKeptInADatedBackup) {
    ConfigEntry usual{"acc", "r", "srv", "role", "t", "acc_r_srv_role.dat"};
    game.write("userdata\\acc\\r\\srv_role.dat", "old role");
    game.write("userdata\\acc\\config.dat", "old cfg");
    InstallResult result = installDownloadedConfig(job(usual), bundle("new role", ""));
    ASSERT_EQ(result.kind, InstallResult::kWritten);
    EXPECT_TRUE(result.overwritten);
    EXPECT_EQ(fileText(userdata() + "acc\\r\\srv_role.dat"), "new role");
    EXPECT_EQ(fileText(userdata() + "acc\\config.dat"), "");  // separator with nothing after it
    std::string backup = data.path() + "backup\\20260102-030405\\";
    EXPECT_EQ(result.backupFolder, backup);
    EXPECT_EQ(fileText(backup + "acc\\r\\srv_role.dat"), "old role");
    EXPECT_EQ(fileText(backup + "acc\\config.dat"), "old cfg");
    EXPECT_EQ(cloud_text::downloadDone(result), "配置下载完成，已经覆盖原有配置！原配置已备份到" + backup);

    // Without a separator only the character file is written.
    ASSERT_EQ(installDownloadedConfig(job(usual), bundle("newer role", nullptr)).kind, InstallResult::kWritten);
    EXPECT_EQ(fileText(userdata() + "acc\\r\\srv_role.dat"), "newer role");
    EXPECT_EQ(fileText(userdata() + "acc\\config.dat"), "");
}

TEST_F(InstallTest, BadBlobsAndNamesWriteNothing) {
    ConfigEntry usual{"acc", "r", "srv", "role", "t", "acc_r_srv_role.dat"};
    game.write("userdata\\acc\\r\\srv_role.dat", "old role");
    Bytes good = bundle("new role", "cfg");
    Bytes fourGiB = good;
    fourGiB[4] = fourGiB[5] = fourGiB[6] = fourGiB[7] = 0xFF;
    Bytes truncated(good.begin(), good.end() - 5);
    struct Case {
        const char* name;
        ConfigEntry entry;
        Bytes blob;
        InstallResult::Kind kind;
    } cases[] = {
        {"states 4 GiB", usual, fourGiB, InstallResult::kNotUnpacked},
        {"truncated", usual, truncated, InstallResult::kNotUnpacked},
        {"empty bundle", usual, packBlob({}), InstallResult::kNotUnpacked},
        {"not a container", usual, bytesOf("<html>error</html>"), InstallResult::kNotUnpacked},
        {"climbs out", {"acc", "..\\..", "srv", "role", "t", "x"}, good, InstallResult::kUnsafePath},
        {"drive", {"C:", "r", "srv", "role", "t", "x"}, good, InstallResult::kUnsafePath},
    };
    for (const Case& c : cases) {
        InstallResult result = installDownloadedConfig(job(c.entry), c.blob);
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_NE(cloud_text::downloadDone(result).find("未写入"), std::string::npos) << c.name;
    }
    EXPECT_EQ(fileText(userdata() + "acc\\r\\srv_role.dat"), "old role");
    EXPECT_EQ(fileText(userdata() + "acc\\config.dat"), "<missing>");
    EXPECT_FALSE(isFolder(data.path() + "backup\\"));
}

TEST_F(InstallTest, AContainerThatSplitsAmbiguouslyWritesNothing) {
    ConfigEntry usual{"acc", "r", "srv", "role", "t", "acc_r_srv_role.dat"};
    game.write("userdata\\acc\\r\\srv_role.dat", "old role");
    game.write("userdata\\acc\\config.dat", "old cfg");
    const std::string stars(kBundleSeparatorLength, '*');
    // A character file holding the separator itself, uploaded without config.dat.
    InstallResult result = installDownloadedConfig(job(usual), packBlob(bytesOf("ro" + stars + "le" + stars + "cfg")));
    EXPECT_EQ(result.kind, InstallResult::kAmbiguous);
    EXPECT_EQ(cloud_text::downloadDone(result), cloud_text::kAmbiguous);
    EXPECT_EQ(fileText(userdata() + "acc\\r\\srv_role.dat"), "old role");
    EXPECT_EQ(fileText(userdata() + "acc\\config.dat"), "old cfg");
}

TEST_F(InstallTest, ABackupNeverReplacesAnother) {
    // Two downloads within one second: the second must not keep the first
    // one's download as "the original".
    ConfigEntry usual{"acc", "r", "srv", "role", "t", "acc_r_srv_role.dat"};
    game.write("userdata\\acc\\r\\srv_role.dat", "original role");
    game.write("userdata\\acc\\config.dat", "original cfg");
    InstallResult first = installDownloadedConfig(job(usual), bundle("first role", "first cfg"));
    InstallResult second = installDownloadedConfig(job(usual), bundle("second role", "second cfg"));
    ASSERT_EQ(first.kind, InstallResult::kWritten);
    ASSERT_EQ(second.kind, InstallResult::kWritten);
    EXPECT_EQ(first.backupFolder, data.path() + "backup\\20260102-030405\\");
    EXPECT_EQ(second.backupFolder, data.path() + "backup\\20260102-030405-2\\");
    EXPECT_EQ(fileText(first.backupFolder + "acc\\r\\srv_role.dat"), "original role");
    EXPECT_EQ(fileText(first.backupFolder + "acc\\config.dat"), "original cfg");
    EXPECT_EQ(fileText(second.backupFolder + "acc\\r\\srv_role.dat"), "first role");
    EXPECT_EQ(fileText(userdata() + "acc\\r\\srv_role.dat"), "second role");
}

TEST_F(InstallTest, ConfigDatGoesBackWhenTheCharacterFileCannotBeReplaced) {
    ConfigEntry usual{"acc", "r", "srv", "role", "t", "acc_r_srv_role.dat"};
    std::string role = game.write("userdata\\acc\\r\\srv_role.dat", "old role");
    game.write("userdata\\acc\\config.dat", "old cfg");
    // The game holds the character file: it can be read, not replaced.
    HANDLE held = CreateFileA(role.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    InstallResult result = installDownloadedConfig(job(usual), bundle("new role", "new cfg"));
    CloseHandle(held);
    EXPECT_EQ(result.kind, InstallResult::kWriteFailed);
    EXPECT_EQ(fileText(userdata() + "acc\\r\\srv_role.dat"), "old role");
    EXPECT_EQ(fileText(userdata() + "acc\\config.dat"), "old cfg");
    EXPECT_EQ(cloud_text::downloadDone(result),
              std::string(cloud_text::kWriteFailed) + "原配置已备份到" + data.path() + "backup\\20260102-030405\\");

    // A config.dat that was new is removed again.
    ASSERT_TRUE(DeleteFileA((userdata() + "acc\\config.dat").c_str()));
    held = CreateFileA(role.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    result = installDownloadedConfig(job(usual), bundle("new role", "new cfg"));
    CloseHandle(held);
    EXPECT_EQ(result.kind, InstallResult::kWriteFailed);
    EXPECT_EQ(fileText(userdata() + "acc\\config.dat"), "<missing>");

    // Were config.dat to stay replaced, the text says so.
    InstallResult partly{InstallResult::kPartlyWritten, true, "C:\\backup\\x\\"};
    EXPECT_EQ(cloud_text::downloadDone(partly), "角色配置写入失败，但config.dat已经写入！原配置已备份到C:\\backup\\x\\");
}

// config.dat is written first and the character file only after it: when
// config.dat cannot be written, the character file is not touched.
TEST_F(InstallTest, NoCharacterFileWithoutItsConfigDat) {
    ConfigEntry usual{"acc", "r", "srv", "role", "t", "acc_r_srv_role.dat"};
    game.write("userdata\\acc\\r\\srv_role.dat", "old role");
    ASSERT_TRUE(makeFolders(userdata() + "acc\\config.dat\\"));  // a folder where config.dat belongs
    InstallResult result = installDownloadedConfig(job(usual), bundle("new role", "new cfg"));
    EXPECT_EQ(result.kind, InstallResult::kWriteFailed);
    EXPECT_EQ(fileText(userdata() + "acc\\r\\srv_role.dat"), "old role");
    EXPECT_TRUE(isFolder(userdata() + "acc\\config.dat"));
}

TEST_F(InstallTest, NoBackupNoReplacement) {
    ConfigEntry usual{"acc", "r", "srv", "role", "t", "acc_r_srv_role.dat"};
    game.write("userdata\\acc\\r\\srv_role.dat", "old role");
    data.write("backup", "a file where the backup folder should be");
    InstallResult result = installDownloadedConfig(job(usual), bundle("new role", nullptr));
    EXPECT_EQ(result.kind, InstallResult::kWriteFailed);
    EXPECT_EQ(fileText(userdata() + "acc\\r\\srv_role.dat"), "old role");
}

struct DownloadRecord {
    std::mutex mutex;
    std::vector<std::pair<unsigned, long>> codes;
    std::vector<InstallResult> results;
    bool done = false;
};

// Runs a download worker against a server and waits for its one last report.
void runDownload(const std::string& url, const InstallJob& install, DownloadRecord& record,
                 std::function<void(unsigned)> onCode = nullptr) {
    DownloadReporter report{[&record, onCode](unsigned code, long value) {
                                if (onCode) onCode(code);
                                std::lock_guard lock(record.mutex);
                                record.codes.push_back({code, value});
                                record.done = record.done || code == kDownloadFailed;
                            },
                            [&record](const InstallResult& result) {
                                std::lock_guard lock(record.mutex);
                                record.results.push_back(result);
                                record.done = true;
                            }};
    ASSERT_TRUE(startDownloadWorker({url, install}, report));
    for (int i = 0; i < 1500; ++i) {
        {
            std::lock_guard lock(record.mutex);
            if (record.done) break;
        }
        Sleep(10);
    }
    Sleep(100);  // nothing may follow the last report
}

TEST_F(InstallTest, ADownloadEndsInExactlyOneFailureOrResult) {
    ConfigEntry usual{"acc", "r", "srv", "role", "t", "acc_r_srv_role.dat"};
    const Bytes good = bundle("new role", "cfg");
    LoopbackServer server([&](const LoopbackServer::Request& request) {
        if (request.head.find("/empty ") != std::string::npos) return LoopbackServer::answer(200, "");
        if (request.head.find("/large ") != std::string::npos)
            return LoopbackServer::answer(200, std::string(kMaxContainerBytes + 1, 'x'));
        return LoopbackServer::answer(200, textOf(good));
    });
    struct Case {
        const char* name;
        const char* path;
        bool written;
    } cases[] = {{"empty body", "/empty", false}, {"oversized body", "/large", false}, {"container", "/good", true}};
    for (const Case& c : cases) {
        DownloadRecord record;
        runDownload(server.url(c.path), job(usual), record);
        std::lock_guard lock(record.mutex);
        size_t failures = 0;
        for (const auto& [code, value] : record.codes) failures += code == kDownloadFailed;
        EXPECT_EQ(failures, c.written ? 0u : 1u) << c.name;
        EXPECT_EQ(record.results.size(), c.written ? 1u : 0u) << c.name;
        if (!c.written) {
            EXPECT_EQ(record.codes.back(), (std::pair<unsigned, long>{kDownloadFailed, kReadFailed})) << c.name;
            EXPECT_EQ(fileText(userdata() + "acc\\r\\srv_role.dat"), "<missing>") << c.name;
        }
    }
    EXPECT_EQ(fileText(userdata() + "acc\\r\\srv_role.dat"), "new role");

    // A job that throws (an allocation that failed) is a failure, not the end of the process.
    DownloadRecord record;
    bool thrown = false;
    runDownload(server.url("/good"), job(usual), record, [&thrown](unsigned code) {
        if (code == kDownloadStarted && !thrown) {
            thrown = true;
            throw std::bad_alloc();
        }
    });
    std::lock_guard lock(record.mutex);
    ASSERT_FALSE(record.codes.empty());
    EXPECT_EQ(record.codes.back(), (std::pair<unsigned, long>{kDownloadFailed, kReadFailed}));
    EXPECT_TRUE(record.results.empty());
}

TEST(ConfigRequests, ListAndDeleteBodies) {
    LoopbackServer server([](const LoopbackServer::Request& request) {
        std::string body = textOf(request.body);
        if (body.rfind("action=list", 0) == 0) return LoopbackServer::answer(200, R"({"msgid":12,"data":"{}"})");
        return LoopbackServer::answer(200, body.find("filename=a%5Fr%5Fs%5F%E8%A7%92%2Edat&") != std::string::npos
                                               ? "delete ok"
                                               : "delete failed");
    });
    CloudJob job{server.url("/cfg.php"), "k+y=", "00-1A-2B-3C-4D-5E"};
    EXPECT_EQ(requestConfigList(job), R"({"msgid":12,"data":"{}"})");
    EXPECT_TRUE(requestConfigDelete(job, "a_r_s_角.dat"));
    EXPECT_FALSE(requestConfigDelete(job, "a_r_s_other.dat"));
    std::vector<LoopbackServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(textOf(requests[0].body), "action=list&authkey=k%2By%3D&mac=00-1A-2B-3C-4D-5E");
    EXPECT_EQ(textOf(requests[1].body),
              "action=delete&filename=a%5Fr%5Fs%5F%E8%A7%92%2Edat&authkey=k%2By%3D&mac=00-1A-2B-3C-4D-5E");
    EXPECT_EQ(requests[1].head.rfind("POST /cfg.php", 0), 0u);
}

}  // namespace
