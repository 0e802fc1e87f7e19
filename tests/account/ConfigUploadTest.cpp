#include "account/ConfigUpload.h"

#include "account/ConfigCloud.h"
#include "account/ConfigFormats.h"
#include "common/FileIo.h"
#include "net/ProxyRoute.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <mutex>

namespace {

std::string rowsOf(const std::vector<LocalConfigFile>& files, const std::string& base) {
    std::string text;
    for (const LocalConfigFile& f : files)
        text += f.path.substr(base.size()) + " = " + f.account + "|" + f.region + "|" + f.server + "|" + f.role + "\n";
    return text;
}

TEST(ConfigDiscovery, FindsCharacterFilesBreadthFirst) {
    TempFolder game;
    // Created in this order; the platform lists names sorted on these file systems.
    for (const char* file : {
             "userdata\\acc\\r1\\s1_role1.dat",
             "userdata\\acc\\config.dat",
             "userdata\\acc\\r1\\custom.dat",
             "userdata\\acc\\r1\\xconfig.dat",           // ends in config.dat: never offered
             "userdata\\acc\\r1\\s1_role_x.dat",         // two "_" in the name
             "userdata\\acc\\r1\\r2\\s2_role2.dat",      // two region levels
             "userdata\\my_acc\\r1\\s3_role3.dat",       // "_" in the account
             "userdata\\acc\\r1\\notes.txt",
             "userdata\\loose_file.dat",                 // no account and region
         })
        game.write(file, "x");
    std::string base = game.path() + "userdata\\";
    EXPECT_EQ(rowsOf(discoverConfigFiles(game.path()), base),
              "acc\\r1\\s1_role1.dat = acc|r1|s1|role1\n"
              "my_acc\\r1\\s3_role3.dat = my_acc|r1|s3|role3\n"
              "acc\\r1\\r2\\s2_role2.dat = acc|r1\\r2|s2|role2\n");
}

TEST(ConfigDiscovery, LinksAreNeverFollowedAndTheDepthIsBounded) {
    TempFolder game;
    game.write("userdata\\acc\\r\\s_role.dat", "x");
    std::string deep = "userdata\\acc";
    for (int level = 2; level <= 17; ++level) {
        deep += "\\d";
        if (level == 16) game.write(deep + "\\s_sixteen.dat", "x");  // its folder is 16 below userdata\ ..
    }
    game.write(deep + "\\s_seventeen.dat", "x");                      // .. and this one's 17
    // Two links back to their parent: followed, the walk doubles at every level.
    for (const char* link : {"userdata\\acc\\loop", "userdata\\acc\\r\\loop"}) {
        if (!CreateSymbolicLinkA((game.path() + link).c_str(), (game.path() + "userdata\\acc").c_str(),
                                 SYMBOLIC_LINK_FLAG_DIRECTORY))
            GTEST_SKIP() << "symbolic links cannot be made here (" << GetLastError() << ")";
    }
    std::vector<LocalConfigFile> files = discoverConfigFiles(game.path());
    std::vector<std::string> roles;
    for (const LocalConfigFile& f : files) roles.push_back(f.role);
    EXPECT_EQ(roles, (std::vector<std::string>{"role", "sixteen"}));
}

TEST(ConfigDiscovery, FolderNamesInCapitalsAreFound) {
    TempFolder game;
    game.write("UserData\\Acc\\R1\\S1_Role1.DAT", "x");
    std::vector<LocalConfigFile> files = discoverConfigFiles(game.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].role, "Role1");
    EXPECT_TRUE(discoverConfigFiles(game.path() + "nothing\\").empty());
}

TEST(ConfigUploadJob, NameAndConfigDatFromThePath) {
    TempFolder game;
    std::string withConfig = game.write("userdata\\my_acc\\r1\\r2\\srv_role.dat", "x");
    game.write("userdata\\my_acc\\r1\\config.dat", "cfg");
    std::string role;
    std::optional<UploadJob> job = uploadJobFor(game.path(), withConfig, &role);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->serverFileName, "my[#]acc_r1[$]r2_srv_role.dat");
    EXPECT_EQ(job->configDatPath, game.path() + "userdata\\my_acc\\r1\\config.dat");
    EXPECT_EQ(role, "role");

    std::string without = game.write("userdata\\acc\\r1\\srv_role.dat", "x");
    ASSERT_TRUE(uploadJobFor(game.path(), without));
    EXPECT_EQ(uploadJobFor(game.path(), without)->configDatPath, "");
    EXPECT_FALSE(uploadJobFor(game.path(), game.path() + "other\\acc\\r1\\srv_role.dat"));
    EXPECT_FALSE(uploadJobFor(game.path(), game.path() + "userdata\\acc\\r1\\srv_role_x.dat"));
}

TEST(ConfigUploadJob, NamesAreTakenBelowTheGameFoldersOwnUserdata) {
    // A game folder that itself lies in a folder named userdata: the first
    // "userdata\" of the path would make "JX3" the account, and the download
    // would write to userdata\JX3\userdata\...
    TempFolder drive;
    const std::string gamePath = drive.path() + "userdata\\JX3\\";
    std::string path = drive.write("userdata\\JX3\\userdata\\acc\\r\\s_role.dat", "x");
    std::vector<LocalConfigFile> files = discoverConfigFiles(gamePath);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].account + "|" + files[0].region, "acc|r");
    std::optional<UploadJob> job = uploadJobFor(gamePath, path);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->serverFileName, "acc_r_s_role.dat");
    // The same rule the download uses to put it back.
    ConfigEntry entry{files[0].account, files[0].region, files[0].server, files[0].role, "", job->serverFileName};
    EXPECT_EQ(localPathOf(entry, gamePath), path);
}

TEST(ConfigUploadJob, WhatCannotBeReadIsNeverBundled) {
    TempFolder game;
    UploadJob job;
    job.characterPath = game.write("userdata\\acc\\r\\s_role.dat", "role bytes");
    job.configDatPath = game.write("userdata\\acc\\config.dat", "cfg");
    Bytes bundle;
    ASSERT_EQ(readUploadBundle(job, bundle), BundleProblem::None);
    EXPECT_EQ(textOf(bundle), "role bytes" + std::string(kBundleSeparatorLength, '*') + "cfg");

    // Held open by the game without sharing.
    HANDLE held = CreateFileA(job.characterPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readUploadBundle(job, bundle), BundleProblem::Unreadable);
    CloseHandle(held);

    job.characterPath = game.write("userdata\\acc\\r\\s_empty.dat", "");
    EXPECT_EQ(readUploadBundle(job, bundle), BundleProblem::Empty);
    job.characterPath = game.path() + "userdata\\acc\\r\\s_gone.dat";
    EXPECT_EQ(readUploadBundle(job, bundle), BundleProblem::Unreadable);

    // config.dat removed meanwhile: the character file goes alone.
    job.characterPath = game.path() + "userdata\\acc\\r\\s_role.dat";
    job.configDatPath = game.path() + "userdata\\acc\\gone.dat";
    ASSERT_EQ(readUploadBundle(job, bundle), BundleProblem::None);
    EXPECT_EQ(textOf(bundle), "role bytes");

    // config.dat there but held by the game: the cloud copy would lose it.
    job.configDatPath = game.path() + "userdata\\acc\\config.dat";
    held = CreateFileA(job.configDatPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readUploadBundle(job, bundle), BundleProblem::ConfigDatUnreadable);
    CloseHandle(held);
    EXPECT_NE(bundleProblemText(BundleProblem::ConfigDatUnreadable, "role").find("config.dat"), std::string::npos);
}

TEST(ConfigUploadJob, WhatWouldNotComeBackAsItWentIsNeverSent) {
    TempFolder game;
    const std::string stars(kBundleSeparatorLength, '*');
    struct Case {
        const char* name;
        std::string character;
        std::optional<std::string> config;
        BundleProblem problem;
    } cases[] = {
        {"plain", "role", "cfg", BundleProblem::None},
        {"separator in the character file", "ro" + stars + "le", "cfg", BundleProblem::CharacterHoldsSeparator},
        {"separator in a lone character file", "ro" + stars + "le", std::nullopt,
         BundleProblem::CharacterHoldsSeparator},
        {"separator in config.dat", "role", "c" + stars, BundleProblem::ConfigDatHoldsSeparator},
        {"config.dat beginning with a star", "role", "*cfg", BundleProblem::ConfigDatHoldsSeparator},
        {"as large as a download unpacks", std::string(kMaxUnpackedSize, 'x'), std::nullopt, BundleProblem::None},
        {"larger than a download unpacks", std::string(kMaxUnpackedSize + 1, 'x'), std::nullopt,
         BundleProblem::TooLarge},
        {"larger with config.dat", std::string(kMaxUnpackedSize - 90, 'x'), "cfg", BundleProblem::TooLarge},
    };
    for (const Case& c : cases) {
        UploadJob job;
        job.characterPath = game.write("userdata\\acc\\r\\s_role.dat", c.character);
        job.configDatPath = c.config ? game.write("userdata\\acc\\config.dat", *c.config) : "";
        Bytes bundle;
        EXPECT_EQ(readUploadBundle(job, bundle), c.problem) << c.name;
        if (c.problem != BundleProblem::None) {
            EXPECT_NE(bundleProblemText(c.problem, "role").find("未上传"), std::string::npos) << c.name;
        }
    }
    EXPECT_NE(bundleProblemText(BundleProblem::CharacterHoldsSeparator, "role").find("[role]"), std::string::npos);
}

const char kGoldenHead[] =
    "POST /jx3/vandra/login.php HTTP/1.1\r\n"
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/x-ms-application, application/x-ms-xbap, application/vnd.ms-xpsdocument, application/xaml+xml, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n"
    "Referer: Vandra\r\n"
    "Accept-Language: zh-cn\r\n"
    "Content-Type: multipart/form-data; boundary=---------------------------7daab26f1524\r\n"
    "User-Agent: Vandra\r\n"
    "Host: HOST\r\n"
    "Content-Length: LENGTH\r\n"
    "Connection: Keep-Alive\r\n"
    "Cache-Control: no-cache\r\n\r\n";

// The form prefix as the server must see it: UTF-8, the key and MAC unencoded.
const std::string kGoldenPrefix = reinterpret_cast<const char*>(
    u8"-----------------------------7daab26f1524\r\n"
                             u8"Content-Disposition: form-data; name=\"action\"\r\n\r\n"
                             u8"save\r\n"
                             u8"-----------------------------7daab26f1524\r\n"
                             u8"Content-Disposition: form-data; name=\"authkey\"\r\n\r\n"
                             u8"K+y/1=\r\n"
                             u8"-----------------------------7daab26f1524\r\n"
                             u8"Content-Disposition: form-data; name=\"mac\"\r\n\r\n"
                             u8"00-1A-2B-3C-4D-5E\r\n"
                             u8"-----------------------------7daab26f1524\r\n"
                             u8"Content-Disposition: form-data; name=\"configfile\"; filename=\"acc_电信[$]一区_s_角色.dat\"\r\n"
                             u8"Content-Type: text/plain\r\n\r\n");
const char kGoldenClosing[] = "\r\n-----------------------------7daab26f1524--\r\n";

std::string replaced(std::string text, const std::string& marker, const std::string& value) {
    return text.replace(text.find(marker), marker.size(), value);
}

UploadJob goldenJob() {
    UploadJob job;
    job.path = "/jx3/vandra/login.php";
    job.authKey = "K+y/1=";
    job.macAddress = "00-1A-2B-3C-4D-5E";
    job.serverFileName = "acc_电信[$]一区_s_角色.dat";
    return job;
}

TEST(SaveRequest, PiecesOf8192BytesWithTheClosingLineOnTheLast) {
    const std::string prefix = kGoldenPrefix;
    const size_t closing = std::strlen(kGoldenClosing);
    struct Case {
        size_t blobSize;
        std::vector<size_t> pieceSizes;
    } cases[] = {
        {10, {prefix.size() + 10 + closing}},
        {8192 - prefix.size(), {8192 + closing}},
        {8192 - prefix.size() + 1, {8192, 1 + closing}},
        {8192 - prefix.size() + 3 * 8192, {8192, 8192, 8192, 8192 + closing}},
    };
    for (const Case& c : cases) {
        Bytes blob(c.blobSize, 7);
        std::vector<Bytes> pieces = saveRequestPieces(goldenJob(), blob);
        std::vector<size_t> sizes;
        Bytes joined;
        for (const Bytes& p : pieces) {
            sizes.push_back(p.size());
            joined.insert(joined.end(), p.begin(), p.end());
        }
        EXPECT_EQ(sizes, c.pieceSizes) << c.blobSize;
        EXPECT_EQ(textOf(joined), prefix + std::string(c.blobSize, '\7') + kGoldenClosing) << c.blobSize;
    }
}

// A server that keeps what it was sent and answers with the given text.
struct SaveServer {
    explicit SaveServer(std::string replyBody)
        : server([this, replyBody](const LoopbackServer::Request&) { return LoopbackServer::answer(200, replyBody); }) {}
    LoopbackServer server;
};

struct Recorded {
    std::mutex mutex;
    std::vector<int> percents;
    int results = 0;
    bool confirmed = false;
};

UploadReporter recorder(Recorded& r) {
    return {[&r](int percent) {
                std::lock_guard lock(r.mutex);
                r.percents.push_back(percent);
            },
            [&r](bool confirmed) {
                std::lock_guard lock(r.mutex);
                ++r.results;
                r.confirmed = confirmed;
            }};
}

TEST(SaveRequest, SentByteForByteAndConfirmedByTheReply) {
    SaveServer save("upload ok");
    UploadJob job = goldenJob();
    job.host = save.server.address();
    job.port = save.server.port();
    Bytes bundle(20000);
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : bundle) b = std::uint8_t((seed = seed * 1103515245 + 12345) >> 16);  // incompressible
    Recorded recorded;
    runUpload(job, bundle, recorder(recorded), nullptr);

    ASSERT_EQ(save.server.requests().size(), 1u);
    const LoopbackServer::Request request = save.server.requests()[0];
    std::string body = std::string(kGoldenPrefix) + textOf(packBlob(bundle)) + kGoldenClosing;
    EXPECT_EQ(textOf(request.body), body);
    std::string head = replaced(replaced(kGoldenHead, "HOST", job.host), "LENGTH", std::to_string(body.size()));
    EXPECT_EQ(request.head + "\r\n", head);
    EXPECT_EQ(recorded.results, 1);
    EXPECT_TRUE(recorded.confirmed);
    EXPECT_EQ(recorded.percents, (std::vector<int>{33, 66, 100}));
}

// Through the user's proxy the upload goes to the proxy and names the whole
// address; the rest of the request is the same, byte for byte.
TEST(SaveRequest, ThroughAProxyTheAddressIsWhole) {
    SaveServer proxy("upload ok");
    setProxyMode({ProxyMode::Given, proxy.server.address() + ":" + std::to_string(proxy.server.port())});
    UploadJob job = goldenJob();
    job.host = "cloud.peer.test";  // no resolver knows it: a direct upload fails
    Recorded recorded;
    runUpload(job, Bytes(100, 7), recorder(recorded), nullptr);
    setProxyMode({});

    ASSERT_EQ(proxy.server.requests().size(), 1u);
    const std::string head = proxy.server.requests()[0].head;
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST http://cloud.peer.test/jx3/vandra/login.php HTTP/1.1");
    EXPECT_NE(head.find("\r\nHost: cloud.peer.test\r\n"), std::string::npos);
    EXPECT_TRUE(recorded.confirmed);
}

TEST(SaveRequest, FailuresAreReportedOnce) {
    struct Case {
        const char* name;
        const char* reply;
    } cases[] = {{"refused", "upload failed: invalid authkey"}, {"wrong case", "UPLOAD OK"}};
    for (const Case& c : cases) {
        SaveServer save(c.reply);
        UploadJob job = goldenJob();
        job.host = save.server.address();
        job.port = save.server.port();
        Recorded recorded;
        runUpload(job, Bytes{1, 2, 3}, recorder(recorded), nullptr);
        EXPECT_EQ(recorded.results, 1) << c.name;
        EXPECT_FALSE(recorded.confirmed) << c.name;
    }
    // Nobody listening.
    UploadJob job = goldenJob();
    job.host = "127.0.0.1";
    job.port = 9;
    Recorded recorded;
    runUpload(job, Bytes{1}, recorder(recorded), nullptr);
    EXPECT_EQ(recorded.results, 1);
    EXPECT_FALSE(recorded.confirmed);
}

TEST(SaveRequest, AJobThatThrowsIsReportedAsAFailure) {
    SaveServer save("upload ok");
    UploadJob job = goldenJob();
    job.host = save.server.address();
    job.port = save.server.port();
    Recorded recorded;
    UploadReporter report = recorder(recorded);
    report.progress = [](int) { throw std::bad_alloc(); };
    runUpload(job, Bytes{1, 2, 3}, report, nullptr);
    EXPECT_EQ(recorded.results, 1);
    EXPECT_FALSE(recorded.confirmed);
}

TEST(SaveRequest, AStoppedUploadReportsNothing) {
    LoopbackServer silent([](const LoopbackServer::Request&) {
        LoopbackServer::Reply reply;
        reply.neverAnswer = true;
        return reply;
    });
    UploadJob job = goldenJob();
    job.host = silent.address();
    job.port = silent.port();
    Recorded recorded;
    UploadStop stop = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(startUploadWorker(job, Bytes{1, 2, 3}, recorder(recorded), stop));
    while (silent.requests().empty()) Sleep(10);
    stop->store(true);
    Sleep(2500);  // the worker looks at the flag every second
    std::lock_guard lock(recorded.mutex);
    EXPECT_EQ(recorded.results, 0);
}

}  // namespace
