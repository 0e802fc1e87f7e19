#include "app/AppState.h"
#include "app/Settings.h"
#include "app/WindowMessages.h"
#include "common/FileIo.h"
#include "common/Handles.h"
#include "game/PriceData.h"
#include "game/ZipFixture.h"
#include "net/Digest.h"
#include "net/ProgressDownload.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>

namespace {

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Every file below a folder, as relative paths.
void listFiles(const std::string& folder, const std::string& prefix, std::set<std::string>& out) {
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
    if (!search) return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) listFiles(folder + name + "\\", prefix + name + "\\", out);
        else out.insert(prefix + name);
    } while (FindNextFileA(search.get(), &found));
}

// What the main window receives: the download codes and the archive's arrival,
// which it answers by unpacking as the main window does.
struct MainWindowRecord {
    std::vector<std::pair<WPARAM, LPARAM>> codes;
    int archivesWritten = 0;
    bool installed = false;
};
MainWindowRecord* record;

LRESULT CALLBACK mainWindowStandIn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == RegisterWindowMessageA(msg::kPricePlan)) {
        record->codes.push_back({wParam, lParam});
        return 1;
    }
    if (message == RegisterWindowMessageA(msg::kPriceDone)) {
        ++record->archivesWritten;
        record->installed = installPendingPriceArchive();
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

constexpr char kOldDigest[] = "0123456789abcdef0123456789abcdef";

class PriceRefreshTest : public testing::Test {
public:
    void SetUp() override {
        appState() = AppState{};
        record = &received;
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = mainWindowStandIn;
        windowClass.lpszClassName = "VandraPriceTest";
        RegisterClassA(&windowClass);
        window = CreateWindowA("VandraPriceTest", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        plugin = auctionPluginFolder(game.path());
        ASSERT_TRUE(makeFolders(plugin));
        AppState& state = appState();
        state.mainWindow = window;
        state.currentGamePath = game.path();
        state.configIniPath = data.path() + "Vandra.ini";
        state.priceZipPath = data.path() + "Price.Zip";
        writeSetting(setting::priceMd5.name, kOldDigest);
        server = std::make_unique<LoopbackServer>([this](const LoopbackServer::Request& r) {
            if (r.head.find("GetPriceZip") == std::string::npos) return LoopbackServer::answer(404, "no");
            ++archiveRequests;
            if (status != 200) return LoopbackServer::answer(status, "gone");
            LoopbackServer::Reply reply = LoopbackServer::answer(200, archive);
            if (slow) {
                // Headers first, the body a while later: the refresh is still running.
                std::string whole = reply.pieces.front();
                size_t split = whole.find("\r\n\r\n") + 4;
                reply.pieces = {whole.substr(0, split), whole.substr(split)};
                reply.pauseMs = 500;
            }
            return reply;
        });
        state.priceInfo = {server->url("/price/index.php")};
    }
    void TearDown() override {
        pumpUntil([] { return !priceRefreshRunning(); });
        DestroyWindow(window);
    }

    void serve(const std::string& content, const std::string& announced = {}) {
        archive = content;
        appState().priceMd5 = announced.empty() ? hashHex(content) : announced;
    }
    // Runs one refresh to its end, the main window's messages handled.
    PriceRefreshStart refreshAndWait() {
        PriceRefreshStart start = refreshPriceData();
        EXPECT_TRUE(pumpUntil([] { return !priceRefreshRunning(); }));
        pumpUntil([] { return false; }, 50);  // posts that are still queued
        return start;
    }
    std::string stored() { return readSetting(setting::priceMd5); }
    bool failureShown() const {
        for (auto [code, value] : received.codes)
            if (code == kDownloadFailed) return true;
        return received.archivesWritten > 0 && !received.installed;
    }

    TempFolder game, data;
    std::string plugin;
    HWND window = nullptr;
    MainWindowRecord received;
    std::unique_ptr<LoopbackServer> server;
    std::string archive;
    int status = 200;
    bool slow = false;
    std::atomic<int> archiveRequests{0};
};

TEST(PriceCheckTest, DueOnlyWithThePluginAndANewWholeDigest) {
    TempFolder game;
    ASSERT_TRUE(makeFolders(auctionPluginFolder(game.path())));
    TempFolder bare;
    const std::string digest = "d41d8cd98f00b204e9800998ecf8427e";
    struct Case {
        const char* name;
        std::string gamePath, announced, stored;
        PriceCheck expected;
    } cases[] = {
        {"new digest", game.path(), digest, kOldDigest, PriceCheck::Due},
        {"nothing stored yet", game.path(), digest, "", PriceCheck::Due},
        {"stored in capitals with blanks", game.path(), digest, "  D41D8CD98F00B204E9800998ECF8427E ", PriceCheck::Current},
        {"31 characters", game.path(), digest.substr(1), kOldDigest, PriceCheck::NoDigest},
        {"33 characters", game.path(), digest + "0", kOldDigest, PriceCheck::NoDigest},
        {"plug-in not installed", bare.path(), digest, kOldDigest, PriceCheck::PluginMissing},
        {"no game folder", "", digest, kOldDigest, PriceCheck::PluginMissing},
    };
    for (const Case& c : cases) EXPECT_EQ(checkPriceDue(c.gamePath, c.announced, c.stored), c.expected) << c.name;
}

TEST(PriceProgressViewTest, TextsAndPositionsOfTheDownloadCodes) {
    struct Case {
        WPARAM code;
        LPARAM value;
        PriceProgressView expected;
    } cases[] = {
        {kDownloadStarted, 5000, {true, 0, 1, "开始更新价格数据……", false}},
        {kDownloadPercent, 37, {true, 37, 5, "价格数据 ", false}},
        {kDownloadFinished, 5000, {true, 100, 1, "下载更新完成！", true}},
        {kDownloadFailed, kAddressDidNotOpen, {true, 0, 1, "更新价格数据失败！", false}},
        {kDownloadFailed, kPriceDigestMismatch, {true, 0, 1, "更新价格数据失败！", false}},
        {kDownloadFailed, kPriceExtractFailed, {true, 0, 1, "更新价格数据失败！", false}},
        {2, 0, {false, 0, 1, "", false}},
    };
    for (const Case& c : cases) {
        PriceProgressView view = priceProgressView(c.code, c.value);
        SCOPED_TRACE(testing::Message() << "code " << c.code << " value " << c.value);
        EXPECT_EQ(view.shown, c.expected.shown);
        if (!view.shown) continue;
        EXPECT_EQ(view.position, c.expected.position);
        EXPECT_EQ(view.textStyle, c.expected.textStyle);
        EXPECT_EQ(view.text, c.expected.text);
        EXPECT_EQ(view.textFirst, c.expected.textFirst);
    }
}

TEST_F(PriceRefreshTest, CurrentDataIsNotFetched) {
    serve(makeZip({{"a.txt", "a"}}));
    writeSetting(setting::priceMd5.name, "  " + appState().priceMd5 + " ");
    EXPECT_EQ(refreshAndWait(), PriceRefreshStart::Current);
    EXPECT_EQ(archiveRequests, 0);
    EXPECT_TRUE(received.codes.empty());
}

TEST_F(PriceRefreshTest, NewDataIsFetchedCheckedAndUnpackedOverReadOnlyFiles) {
    const std::string folder = plugin + "Data\\";
    // An earlier file, read-only as some tools leave it.
    ASSERT_TRUE(makeFolders(folder));
    ASSERT_TRUE(writeFileBytes(folder + "价格.txt", bytesOf("old prices")));
    SetFileAttributesA((folder + "价格.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    serve(makeZip({
        {"价格.txt", "new prices"},                                    // GBK name, as Windows archivers write
        {utf8(u8"物品/武器.txt"), "sword 100", true},                  // UTF-8 name with the flag
        {"物品/", ""},                                                 // a folder entry
        {std::string("deep/") + "表.dat", std::string("\0\1\2", 3)},
    }));

    EXPECT_EQ(refreshAndWait(), PriceRefreshStart::Started);
    EXPECT_EQ(archiveRequests, 1);
    ASSERT_FALSE(received.codes.empty());
    EXPECT_EQ(received.codes.front().first, WPARAM(kDownloadStarted));
    EXPECT_EQ(received.archivesWritten, 1);
    EXPECT_TRUE(received.installed);
    EXPECT_FALSE(failureShown());

    EXPECT_EQ(fileText(folder + "价格.txt"), "new prices");
    EXPECT_EQ(fileText(folder + "物品\\武器.txt"), "sword 100");
    EXPECT_EQ(fileText(folder + "deep\\表.dat"), std::string("\0\1\2", 3));
    std::set<std::string> files;
    listFiles(folder, "", files);
    EXPECT_EQ(files, (std::set<std::string>{"价格.txt", "物品\\武器.txt", "deep\\表.dat"}));
    EXPECT_EQ(stored(), appState().priceMd5);
    EXPECT_FALSE(fileExists(appState().priceZipPath)) << "the archive is removed after unpacking";

    // Installed now: an immediate second refresh does nothing.
    EXPECT_EQ(refreshAndWait(), PriceRefreshStart::Current);
    EXPECT_EQ(archiveRequests, 1);
}

struct FailureCase {
    const char* name;
    std::function<void(PriceRefreshTest&)> arrange;
    bool archiveKept;  // written, but not unpacked: it waits for the next refresh
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class PriceFailureTest : public PriceRefreshTest, public testing::WithParamInterface<FailureCase> {};

// Every failure tells the user, leaves "PriceMD5" as it was and writes nothing
// outside the plug-in's data folder.
TEST_P(PriceFailureTest, IsShownAndLeavesTheDataDue) {
    GetParam().arrange(*this);
    EXPECT_EQ(refreshAndWait(), PriceRefreshStart::Started);
    EXPECT_TRUE(failureShown());
    EXPECT_EQ(stored(), kOldDigest);
    EXPECT_EQ(fileExists(appState().priceZipPath), GetParam().archiveKept);

    std::set<std::string> files;
    listFiles(game.path(), "", files);
    for (const std::string& file : files)
        EXPECT_EQ(file.rfind("interface\\Vuri_AuctionTip\\Data\\", 0), 0u) << file << " is outside the data folder";
    std::set<std::string> around;
    listFiles(data.path(), "", around);
    for (const std::string& file : around) EXPECT_TRUE(file == "Vandra.ini" || file == "Price.Zip") << file;
    EXPECT_FALSE(fileExists("evil.txt"));
    EXPECT_FALSE(fileExists("C:\\evil.txt"));

    // The next refresh starts over.
    archiveRequests = 0;
    received = {};
    refreshAndWait();
    EXPECT_EQ(archiveRequests, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Price, PriceFailureTest,
    testing::Values(
        FailureCase{"DownloadFails", [](PriceRefreshTest& f) { f.status = 404; f.serve("x", "0123456789abcdef0123456789abcdee"); }, false},
        // An empty reply is no archive, even when the announced digest is the empty one's.
        FailureCase{"EmptyReply", [](PriceRefreshTest& f) { f.serve(""); }, false},
        // Larger than any archive of prices: the download stops, nothing is written.
        FailureCase{"OverTheCap", [](PriceRefreshTest& f) { f.serve(std::string(kMaxPriceArchiveBytes + 1, 'x')); }, false},
        FailureCase{"DigestDiffers",
                    [](PriceRefreshTest& f) { f.serve(makeZip({{"a.txt", "a"}}), "ffffffffffffffffffffffffffffffff"); },
                    false},
        FailureCase{"TruncatedArchive",
                    [](PriceRefreshTest& f) {
                        std::string whole = makeZip({{"a.txt", std::string(4000, 'a')}, {"b.txt", "b"}});
                        f.serve(whole.substr(0, whole.size() / 2));
                    },
                    true},
        FailureCase{"NotAZip", [](PriceRefreshTest& f) { f.serve(std::string(300, 'x')); }, true},
        FailureCase{"MembersLeavingTheFolder",
                    [](PriceRefreshTest& f) {
                        f.serve(makeZip({{"ok.txt", "fine"},
                                         {"../evil.txt", "up one"},
                                         {"..\\..\\..\\evil.txt", "up three"},
                                         {"sub/../../evil.txt", "through a folder"},
                                         {"C:evil.txt", "drive relative"},
                                         {"C:\\evil.txt", "drive absolute"},
                                         {"/evil.txt", "rooted"},
                                         {"ok/CON.txt", "device"},
                                         {"ok.txt:stream", "stream"}}));
                    },
                    true}),
    [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST_F(PriceRefreshTest, ASecondRefreshWhileOneRunsIsDropped) {
    slow = true;
    serve(makeZip({{"a.txt", "a"}}));
    EXPECT_EQ(refreshPriceData(), PriceRefreshStart::Started);
    EXPECT_EQ(refreshPriceData(), PriceRefreshStart::Busy);
    EXPECT_TRUE(pumpUntil([] { return !priceRefreshRunning(); }));
    EXPECT_EQ(archiveRequests, 1);
    EXPECT_EQ(received.archivesWritten, 1);
    EXPECT_TRUE(received.installed);
    EXPECT_EQ(stored(), appState().priceMd5);
}

// A member whose bytes no longer match its CRC (a byte changed on the server
// after the digest was made) is refused, though the archive's digest matches.
TEST_F(PriceRefreshTest, AMemberFailingItsCrcIsNotWritten) {
    const std::string content = "sword 100, shield 80";
    std::string whole = makeZip({{"prices.txt", content}});
    size_t at = whole.find(content);
    ASSERT_NE(at, std::string::npos);
    whole[at + 6] = '9';
    serve(whole);

    EXPECT_EQ(refreshAndWait(), PriceRefreshStart::Started);
    EXPECT_TRUE(failureShown());
    EXPECT_FALSE(received.installed);
    EXPECT_FALSE(fileExists(plugin + "Data\\prices.txt"));
    EXPECT_EQ(stored(), kOldDigest);
}

TEST_F(PriceRefreshTest, NothingHappensWithoutThePluginOrAWholeDigest) {
    serve(makeZip({{"a.txt", "a"}}));
    appState().priceMd5 = appState().priceMd5.substr(1);
    EXPECT_EQ(refreshAndWait(), PriceRefreshStart::NoDigest);
    appState().priceMd5 = hashHex(archive);
    appState().currentGamePath = data.path();
    EXPECT_EQ(refreshAndWait(), PriceRefreshStart::PluginMissing);
    EXPECT_EQ(archiveRequests, 0);
    EXPECT_TRUE(received.codes.empty());
}

}  // namespace
