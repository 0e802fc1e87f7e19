#include "account/ConfigCloud.h"

#include "account/ConfigFormats.h"
#include "common/FileIo.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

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

TEST(ConfigDownload, AddressFromTheLowerCasedUserName) {
    ConfigEntry entry{"a", "r", "s", "角 色", "", "a_r_s_角 色.dat"};
    // MD5 of "tester" whatever the case of the name typed.
    EXPECT_EQ(downloadUrlOf(entry, "http://h/cfg/", "TeStEr"),
              "http://h/cfg/f5/d1/f5d1278e8109edd94e1e4197e04873b9/a%5Fr%5Fs%5F%E8%A7%92 %E8%89%B2%2Edat");
    EXPECT_EQ(userFolderDigest("玩家"), "069a4b89ae4e24f7718e5df99e80b75d");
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

TEST_F(InstallTest, NoBackupNoReplacement) {
    ConfigEntry usual{"acc", "r", "srv", "role", "t", "acc_r_srv_role.dat"};
    game.write("userdata\\acc\\r\\srv_role.dat", "old role");
    data.write("backup", "a file where the backup folder should be");
    InstallResult result = installDownloadedConfig(job(usual), bundle("new role", nullptr));
    EXPECT_EQ(result.kind, InstallResult::kWriteFailed);
    EXPECT_EQ(fileText(userdata() + "acc\\r\\srv_role.dat"), "old role");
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
