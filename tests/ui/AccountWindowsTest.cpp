#include "account/ConfigFormats.h"
#include "account/Login.h"
#include "app/AppState.h"
#include "app/Settings.h"
#include "common/FileIo.h"
#include "support/CaseName.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "support/WindowQueries.h"
#include "ui/DownloadConfigWindow.h"
#include "ui/LoginWindow.h"
#include "ui/UploadConfigWindow.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Message boxes the windows asked for, answered without showing them.
struct Prompts {
    struct Shown {
        std::string text, caption;
        UINT flags;
    };
    std::vector<Shown> shown;
    int answer = IDOK;
    MessagePrompt prompt() {
        return [this](HWND, const std::string& text, const std::string& caption, UINT flags) {
            shown.push_back({text, caption, flags});
            return answer;
        };
    }
    std::string last() const { return shown.empty() ? "<none>" : shown.back().text; }
};

void pumpFor(int milliseconds) { pumpUntil([] { return false; }, DWORD(milliseconds)); }

void click(HWND window, int id) {
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(window, id)));
}

std::string textOfItem(HWND window, int id) { return windowTextOf(GetDlgItem(window, id)); }

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

class AppStateScope {
public:
    explicit AppStateScope(const std::string& dataFolder) { appState().configIniPath = dataFolder + "Vandra.ini"; }
    ~AppStateScope() {
        AppState& state = appState();
        state.configIniPath.clear();
        state.authKey.clear();
        state.userName.clear();
    }
};

// ---- login ----------------------------------------------------------------------------

struct LoginCase {
    const char* name;
    const char* reply;  // nullptr: no server at all
    bool save;
    const char* prompt;
    bool loggedIn;
};

void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

class LoginWindowTest : public testing::TestWithParam<LoginCase> {};

TEST_P(LoginWindowTest, ReplyDecidesWhatTheUserSees) {
    const LoginCase& c = GetParam();
    TempFolder data;
    AppStateScope scope(data.path());
    writeSetting(setting::userName.name, "earlier");
    writeAuthKey("earlier-key");
    LoopbackServer server([&](const LoopbackServer::Request&) { return LoopbackServer::answer(200, c.reply ? c.reply : ""); });
    Prompts prompts;
    std::vector<std::string> applied;
    LoginWindowInputs inputs;
    inputs.toolServerBase = c.reply ? server.url("") : "http://127.0.0.1:9";
    inputs.savedUserName = "earlier";
    inputs.prompt = prompts.prompt();
    inputs.applyLoggedIn = [&](const std::string& name) { applied.push_back(name); };
    HWND window = createLoginWindow(nullptr, inputs);
    ASSERT_TRUE(window);
    EXPECT_EQ(textOfItem(window, kLoginAccountEdit), "earlier");
    EXPECT_EQ(GetFocus(), GetDlgItem(window, kLoginPasswordEdit));  // the saved name is there already
    SetDlgItemTextA(window, kLoginAccountEdit, "tester");
    SetDlgItemTextA(window, kLoginPasswordEdit, "secret123");
    CheckDlgButton(window, kLoginSaveCheck, c.save ? BST_CHECKED : BST_UNCHECKED);
    click(window, kLoginOkButton);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kLoginOkButton)));
    ASSERT_TRUE(pumpUntil([&] { return !prompts.shown.empty(); }, 20000));
    EXPECT_EQ(prompts.last(), c.prompt);
    EXPECT_EQ(IsWindow(window) == FALSE, c.loggedIn);
    if (c.loggedIn) {
        EXPECT_EQ(prompts.shown.back().caption, "登录提示");
        EXPECT_EQ(applied, std::vector<std::string>{"tester"});
        EXPECT_EQ(appState().authKey, "issued-key");
        EXPECT_EQ(appState().userName, "tester");
        // Unticked keeps nothing, not even what an earlier login saved.
        std::string raw = readSetting(setting::authKey);  // before readAuthKey could protect it
        EXPECT_EQ(raw.find("issued-key"), std::string::npos);
        if (c.save) {
            EXPECT_EQ(raw.rfind(kProtectedKeyMarker, 0), 0u) << raw;
        }
        EXPECT_EQ(readSetting(setting::userName), c.save ? "tester" : "");
        EXPECT_EQ(readAuthKey(), c.save ? "issued-key" : "");
    } else {
        EXPECT_TRUE(applied.empty());
        EXPECT_EQ(appState().authKey, "");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kLoginOkButton)));
        EXPECT_EQ(textOfItem(window, kLoginAccountEdit), "tester");
        EXPECT_EQ(readAuthKey(), "earlier-key");
        DestroyWindow(window);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LoginWindowTest,
    testing::Values(
        LoginCase{"SavedAccount", R"({"msgid":12,"data":"issued-key"})", true, "登录成功，您现在可以上传下载用户配置了。", true},
        LoginCase{"NotSaved", R"({"msgid":12,"data":"issued-key"})", false, "登录成功，您现在可以上传下载用户配置了。", true},
        LoginCase{"WrongPassword", R"({"msgid":7})", true, "帐号或密码错误！", false},
        // Chinese text beside msgid, in GBK and without a charset, as these servers answer.
        LoginCase{"GbkReply", R"({"msgid":12,"data":"issued-key","msg":"登录成功"})", true, "登录成功，您现在可以上传下载用户配置了。", true},
        LoginCase{"GbkWrongPassword", R"({"msgid":7,"msg":"密码错误"})", true, "帐号或密码错误！", false},
        LoginCase{"NotJson", "<html>busy</html>", true, "未知错误", false},
        LoginCase{"KeyMissing", R"({"msgid":12})", true, "未知错误", false},
        LoginCase{"KeyEmpty", R"({"msgid":12,"data":""})", true, "未知错误", false},
        LoginCase{"NoServer", nullptr, true, "连接登录服务器失败！请稍后重试……", false}),
    CaseName());

TEST(LoginWindow, RefusesToCloseWhileTheRequestIsInFlight) {
    TempFolder data;
    AppStateScope scope(data.path());
    // The server holds the request until the test lets it hang up: waiting for
    // WinHTTP's receive limit instead takes anything up to half a minute under Wine.
    std::atomic<bool> hangUp{false};
    LoopbackServer silent([&](const LoopbackServer::Request&) {
        while (!hangUp) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        LoopbackServer::Reply reply;
        reply.closeAfter = true;
        return reply;
    });
    struct HangUpOnExit {
        std::atomic<bool>& flag;
        ~HangUpOnExit() { flag = true; }
    } hangUpOnExit{hangUp};
    Prompts prompts;
    LoginWindowInputs inputs;
    inputs.toolServerBase = silent.url("");
    inputs.prompt = prompts.prompt();
    HWND window = createLoginWindow(nullptr, inputs);
    click(window, kLoginOkButton);
    ASSERT_TRUE(pumpUntil([&] { return !silent.requests().empty(); }));
    SendMessageA(window, WM_CLOSE, 0, 0);
    click(window, kLoginCancelButton);
    EXPECT_TRUE(IsWindow(window));
    hangUp = true;
    ASSERT_TRUE(pumpUntil([&] { return !prompts.shown.empty(); }, 30000));
    EXPECT_EQ(prompts.last(), "连接登录服务器失败！请稍后重试……");
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST(LoginWindow, RegisterOpensTheRegistrationPage) {
    std::vector<std::string> opened;
    LoginWindowInputs inputs;
    inputs.registerPageUrl = "http://127.0.0.1/register.html";
    inputs.openPage = [&](const std::string& url) { opened.push_back(url); };
    HWND window = createLoginWindow(nullptr, inputs);
    click(window, kLoginRegisterButton);
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1/register.html"});
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 294);
    EXPECT_EQ(client.bottom, 153);
    click(window, kLoginCancelButton);
    EXPECT_FALSE(IsWindow(window));
}

// ---- the configuration server ---------------------------------------------------------

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string formField(const std::string& body, const std::string& name) {
    size_t at = body.find(name + "=");
    if (at == std::string::npos) return {};
    at += name.size() + 1;
    return percentDecoded(body.substr(at, body.find('&', at) - at));
}

std::string jsonEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Save, list, delete and download as the configuration server does them,
// with the stored names as UTF-8. Extra names can be slipped into the list.
class ConfigServer {
public:
    ConfigServer() : server_(LoopbackServer::onPort80([this](const LoopbackServer::Request& r) { return handle(r); })) {}
    std::string host() const { return server_->address(); }
    std::map<std::string, std::string> stored() {
        std::lock_guard lock(mutex_);
        return files_;
    }
    std::vector<std::string> extraNames;
    int saves() const { return saves_; }
    void store(const std::string& name, const std::string& blob) {
        std::lock_guard lock(mutex_);
        files_[name] = blob;
    }
    int downloads() const { return downloads_; }

private:
    LoopbackServer::Reply handle(const LoopbackServer::Request& request) {
        std::lock_guard lock(mutex_);
        std::string body = textOf(request.body);
        if (request.head.rfind("GET /cfg/", 0) == 0) {
            std::string target = request.head.substr(4, request.head.find(' ', 4) - 4);
            std::string name = percentDecoded(target.substr(target.rfind('/') + 1));
            ++downloads_;
            auto found = files_.find(name);
            return found == files_.end() ? LoopbackServer::answer(404, "") : LoopbackServer::answer(200, found->second);
        }
        if (request.head.find("multipart/form-data") != std::string::npos) {
            ++saves_;
            size_t nameAt = body.find("filename=\"") + 10;
            std::string name = body.substr(nameAt, body.find('"', nameAt) - nameAt);
            size_t blobAt = body.find("text/plain\r\n\r\n") + 14;
            size_t blobEnd = body.rfind("\r\n-----------------------------7daab26f1524--\r\n");
            files_[name] = body.substr(blobAt, blobEnd - blobAt);
            return LoopbackServer::answer(200, "upload ok");
        }
        if (formField(body, "action") == "list") {
            std::string inner = "{";
            for (const auto& [name, blob] : files_) inner += "\"" + jsonEscaped(name) + "\":\"2026-12-15 08:00\",";
            for (const std::string& name : extraNames) inner += "\"" + jsonEscaped(name) + "\":\"2026-12-15 09:00\",";
            if (inner.size() > 1) inner.pop_back();
            inner += "}";
            return LoopbackServer::answer(200, "{\"msgid\":12,\"data\":\"" + jsonEscaped(inner) + "\"}");
        }
        if (formField(body, "action") == "delete") {
            // The form value is GBK text percent-encoded as UTF-8 bytes.
            return LoopbackServer::answer(200, files_.erase(formField(body, "filename")) ? "delete ok" : "delete failed");
        }
        return LoopbackServer::answer(404, "");
    }
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    int saves_ = 0;
    std::atomic<int> downloads_{0};
    std::unique_ptr<LoopbackServer> server_;
};

void selectRow(HWND list, int row) {
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&state));
}

int rowCount(HWND list) { return int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

class ConfigWindowsTest : public testing::Test {
protected:
    UploadWindowInputs uploadInputs() {
        UploadWindowInputs inputs;
        inputs.gamePath = game.path();
        inputs.serverHost = server.host();
        inputs.serverPath = "/jx3/vandra/login.php";
        inputs.serverPort = 80;
        inputs.authKey = "key";
        inputs.macAddress = "00-00-00-00-00-00";
        inputs.prompt = prompts.prompt();
        return inputs;
    }
    DownloadWindowInputs downloadInputs() {
        DownloadWindowInputs inputs;
        inputs.gamePath = game.path();
        inputs.serverUrl = "http://" + server.host() + "/jx3/vandra/login.php";
        inputs.downloadBase = "http://" + server.host() + "/cfg/";
        inputs.userName = "Tester";
        inputs.authKey = "key";
        inputs.macAddress = "00-00-00-00-00-00";
        inputs.backupRoot = data.path() + "backup\\";
        inputs.prompt = prompts.prompt();
        return inputs;
    }
    // The window walks userdata\ on a worker: wait for its rows.
    HWND openUploadWindow(const UploadWindowInputs& inputs, int rows) {
        HWND window = createUploadConfigWindow(nullptr, inputs);
        EXPECT_TRUE(pumpUntil([&] {
            return rows ? rowCount(GetDlgItem(window, kUploadList)) == rows
                        : textOfItem(window, kUploadStatusLabel).find("[0]") != std::string::npos;
        }));
        return window;
    }
    HWND openDownloadWindow() {
        HWND window = createDownloadConfigWindow(nullptr, downloadInputs());
        EXPECT_TRUE(pumpUntil([&] { return textOfItem(window, kDownloadStatusLabel).rfind("获取配置列表", 0) == 0; }));
        return window;
    }
    bool uploadRow(HWND window, int row) {
        selectRow(GetDlgItem(window, kUploadList), row);
        click(window, kUploadSendButton);
        return pumpUntil([&] { return IsWindowEnabled(GetDlgItem(window, kUploadSendButton)) != FALSE; });
    }
    std::string userdata() const { return game.path() + "userdata\\"; }

    TempFolder game, data;
    ConfigServer server;
    Prompts prompts;
};

TEST_F(ConfigWindowsTest, RoundTripRestoresBothFilesAndKeepsWhatItReplaces) {
    std::string role(3000, 'R');
    role += "\r\n角色设置";
    game.write("userdata\\my_acc\\电信一区\\二线\\长安_角色.dat", role);
    game.write("userdata\\my_acc\\电信一区\\config.dat", "account wide");

    HWND upload = openUploadWindow(uploadInputs(), 1);
    HWND list = GetDlgItem(upload, kUploadList);
    ASSERT_EQ(rowCount(list), 1);
    EXPECT_EQ(dialog_parts::cell(list, 0, 0), "my_acc");
    EXPECT_EQ(dialog_parts::cell(list, 0, 1), "电信一区\\二线");
    ASSERT_TRUE(uploadRow(upload, 0));
    EXPECT_EQ(textOfItem(upload, kUploadStatusLabel), "配置文件[角色]上传成功！");
    EXPECT_EQ(dialog_parts::cell(list, 0, 4), "已上传");
    EXPECT_EQ(SendDlgItemMessageA(upload, kUploadProgress, PBM_GETPOS, 0, 0), 100);
    DestroyWindow(upload);
    std::string stored = reinterpret_cast<const char*>(u8"my[#]acc_电信一区[$]二线_长安_角色.dat");
    ASSERT_EQ(server.stored().count(stored), 1u);

    // Into an emptied userdata\: both files come back byte for byte.
    ASSERT_TRUE(removeTree(userdata()));
    HWND download = openDownloadWindow();
    HWND rows = GetDlgItem(download, kDownloadList);
    EXPECT_EQ(textOfItem(download, kDownloadStatusLabel), "获取配置列表成功，您共有1个网络配置。");
    ASSERT_EQ(rowCount(rows), 1);
    EXPECT_EQ(dialog_parts::cell(rows, 0, 0), "电信一区\\二线");
    EXPECT_EQ(dialog_parts::cell(rows, 0, 2), "角色");
    selectRow(rows, 0);
    click(download, kDownloadFetchButton);
    ASSERT_TRUE(pumpUntil([&] { return textOfItem(download, kDownloadStatusLabel).rfind("配置下载完成", 0) == 0; }));
    EXPECT_EQ(textOfItem(download, kDownloadStatusLabel), "配置下载完成！");
    EXPECT_EQ(fileText(userdata() + "my_acc\\电信一区\\二线\\长安_角色.dat"), role);
    EXPECT_EQ(fileText(userdata() + "my_acc\\电信一区\\config.dat"), "account wide");

    // Over changed local files: they are replaced and kept in the backup.
    game.write("userdata\\my_acc\\电信一区\\二线\\长安_角色.dat", "changed role");
    game.write("userdata\\my_acc\\电信一区\\config.dat", "changed account");
    click(download, kDownloadFetchButton);
    ASSERT_TRUE(pumpUntil([&] { return textOfItem(download, kDownloadStatusLabel).find("已经覆盖") != std::string::npos; }));
    std::string status = textOfItem(download, kDownloadStatusLabel);
    std::string backup = status.substr(status.find(data.path()));
    EXPECT_EQ(backup.rfind(data.path() + "backup\\", 0), 0u) << status;
    EXPECT_EQ(fileText(backup + "my_acc\\电信一区\\二线\\长安_角色.dat"), "changed role");
    EXPECT_EQ(fileText(backup + "my_acc\\电信一区\\config.dat"), "changed account");
    EXPECT_EQ(fileText(userdata() + "my_acc\\电信一区\\二线\\长安_角色.dat"), role);
    EXPECT_EQ(SendDlgItemMessageA(download, kDownloadProgress, PBM_GETPOS, 0, 0), 100);

    // Delete: Cancel changes nothing, OK removes it on the server and in the list.
    prompts.answer = IDCANCEL;
    click(download, kDownloadDeleteButton);
    EXPECT_EQ(prompts.last(), "您确认要删除[角色]的配置文件吗？此操作无法还原！");
    EXPECT_EQ(server.stored().size(), 1u);
    prompts.answer = IDOK;
    click(download, kDownloadDeleteButton);
    ASSERT_TRUE(pumpUntil([&] { return textOfItem(download, kDownloadStatusLabel) == "删除配置文件成功！"; }));
    EXPECT_EQ(rowCount(rows), 0);
    EXPECT_TRUE(server.stored().empty());
    click(download, kDownloadDeleteButton);
    EXPECT_EQ(textOfItem(download, kDownloadStatusLabel), "请先选择一个配置文件……");
    DestroyWindow(download);
}

TEST_F(ConfigWindowsTest, HostileNamesFromTheServerAreNeitherListedNorWritten) {
    // Names that held a backtracking pattern for hours or overflowed the stack.
    server.extraNames = {"acc_..[$]..[$]..[$]windows_s_role.dat", "acc_C:_s_role.dat", "C:_r_s_role.dat",
                         "acc_[$]r_s_role.dat", "..__s_role.dat", "good_r_s_role.dat",
                         std::string(300, '_') + ".dat", "a" + std::string(300, '_'),
                         "acc_zone_srv_" + std::string(8000, 'x') + ".dat"};
    HWND download = openDownloadWindow();
    HWND rows = GetDlgItem(download, kDownloadList);
    EXPECT_EQ(textOfItem(download, kDownloadStatusLabel), "获取配置列表成功，您共有1个网络配置。");
    ASSERT_EQ(rowCount(rows), 1);
    EXPECT_EQ(dialog_parts::cell(rows, 0, 0), "r");
    DestroyWindow(download);
}

TEST_F(ConfigWindowsTest, FilesThatWouldNotComeBackAsTheyWentAreNotUploaded) {
    std::string held = game.write("userdata\\acc\\r\\s_held.dat", "in use");
    game.write("userdata\\acc\\r\\s_empty.dat", "");
    game.write("userdata\\stars\\r\\s_stars.dat", "a" + std::string(88, '*') + "b");
    game.write("userdata\\heldcfg\\r\\s_role.dat", "role");
    std::string heldConfig = game.write("userdata\\heldcfg\\config.dat", "account");
    HANDLE file = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE config = CreateFileA(heldConfig.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const std::map<std::string, std::string> expected = {
        {"held", "配置文件[held]无法读取（可能正被游戏占用），未上传。"},
        {"empty", "配置文件[empty]是空文件，未上传。"},
        {"stars", "配置文件[stars]含有连续的“*”，会与config.dat之前的分隔符（88个“*”）混淆，未上传。"},
        {"role", "帐号配置文件config.dat无法读取（可能正被游戏占用），未上传。"},
    };
    HWND upload = openUploadWindow(uploadInputs(), 4);
    HWND list = GetDlgItem(upload, kUploadList);
    ASSERT_EQ(rowCount(list), 4);
    for (int row = 0; row < 4; ++row) {
        std::string role = dialog_parts::cell(list, row, 3);
        selectRow(list, row);
        click(upload, kUploadSendButton);
        EXPECT_EQ(textOfItem(upload, kUploadStatusLabel), expected.at(role)) << role;
    }
    CloseHandle(file);
    CloseHandle(config);
    pumpFor(200);
    EXPECT_EQ(server.saves(), 0);
    DestroyWindow(upload);
}

TEST_F(ConfigWindowsTest, LocalDeleteAsksFirstAndAnEmptyFolderSaysSo) {
    std::string path = game.write("userdata\\acc\\r\\s_role.dat", "x");
    HWND upload = openUploadWindow(uploadInputs(), 1);
    selectRow(GetDlgItem(upload, kUploadList), 0);
    prompts.answer = IDCANCEL;
    click(upload, kUploadDeleteButton);
    EXPECT_EQ(prompts.last(), "您确认要删除这个配置吗？此操作无法还原。");
    EXPECT_EQ(prompts.shown.back().flags & MB_DEFBUTTON2, UINT(MB_DEFBUTTON2));
    EXPECT_TRUE(fileExists(path));
    prompts.answer = IDOK;
    click(upload, kUploadDeleteButton);
    EXPECT_FALSE(fileExists(path));
    EXPECT_EQ(rowCount(GetDlgItem(upload, kUploadList)), 0);
    ASSERT_TRUE(pumpUntil([&] { return textOfItem(upload, kUploadStatusLabel).find("[0]") != std::string::npos; }));
    EXPECT_EQ(textOfItem(upload, kUploadStatusLabel), "您的本地配置数量为[0]，请确认您已经在主界面选择了正确的版本。");
    DestroyWindow(upload);
}

TEST_F(ConfigWindowsTest, ARefusedUploadMarksNoRow) {
    LoopbackServer refusing([](const LoopbackServer::Request&) {
        return LoopbackServer::answer(200, "upload failed: invalid authkey");
    });
    game.write("userdata\\acc\\r\\s_role.dat", "x");
    UploadWindowInputs inputs = uploadInputs();
    inputs.serverHost = refusing.address();
    inputs.serverPort = refusing.port();
    HWND upload = openUploadWindow(inputs, 1);
    ASSERT_TRUE(uploadRow(upload, 0));
    EXPECT_EQ(textOfItem(upload, kUploadStatusLabel), "配置上传失败！请稍后重试……");
    EXPECT_EQ(dialog_parts::cell(GetDlgItem(upload, kUploadList), 0, 4), "");
    EXPECT_EQ(SendDlgItemMessageA(upload, kUploadProgress, PBM_GETPOS, 0, 0), 100);
    DestroyWindow(upload);
}

TEST_F(ConfigWindowsTest, ClosingTheWindowStopsTheUploadSilently) {
    LoopbackServer silent([](const LoopbackServer::Request&) {
        LoopbackServer::Reply reply;
        reply.neverAnswer = true;
        return reply;
    });
    game.write("userdata\\acc\\r\\s_role.dat", "x");
    UploadWindowInputs inputs = uploadInputs();
    inputs.serverHost = silent.address();
    inputs.serverPort = silent.port();
    HWND upload = openUploadWindow(inputs, 1);
    selectRow(GetDlgItem(upload, kUploadList), 0);
    click(upload, kUploadSendButton);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(upload, kUploadSendButton)));  // one upload at a time
    ASSERT_TRUE(pumpUntil([&] { return !silent.requests().empty(); }));
    SendMessageA(upload, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(upload));
    pumpFor(1500);
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ConfigWindowsTest, DownloadNeedsAGameFolderAndReportsFailures) {
    DownloadWindowInputs inputs = downloadInputs();
    inputs.gamePath.clear();
    server.extraNames = {"acc_r_s_gone.dat"};  // listed, but there is no file behind it
    HWND download = createDownloadConfigWindow(nullptr, inputs);
    ASSERT_TRUE(pumpUntil([&] { return rowCount(GetDlgItem(download, kDownloadList)) == 1; }));
    selectRow(GetDlgItem(download, kDownloadList), 0);
    click(download, kDownloadFetchButton);
    EXPECT_EQ(textOfItem(download, kDownloadStatusLabel), "您还未设置游戏目录，请先到主界面选择游戏版本并设置对应目录。");
    DestroyWindow(download);

    download = openDownloadWindow();
    selectRow(GetDlgItem(download, kDownloadList), 0);
    click(download, kDownloadFetchButton);
    ASSERT_TRUE(pumpUntil([&] { return textOfItem(download, kDownloadStatusLabel).find("ErrorCode") != std::string::npos; }));
    EXPECT_EQ(textOfItem(download, kDownloadStatusLabel), "配置文件下载失败，请稍后重试！ErrorCode: 2");
    EXPECT_FALSE(isFolder(userdata()));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(download, kDownloadFetchButton)));
    DestroyWindow(download);

    // An empty reply with status 200 is a failure too, not a download stuck at 99 %.
    server.extraNames.clear();
    server.store("acc_r_s_empty.dat", "");
    download = openDownloadWindow();
    selectRow(GetDlgItem(download, kDownloadList), 0);
    click(download, kDownloadFetchButton);
    ASSERT_TRUE(pumpUntil([&] { return textOfItem(download, kDownloadStatusLabel).find("ErrorCode") != std::string::npos; }));
    EXPECT_EQ(textOfItem(download, kDownloadStatusLabel), "配置文件下载失败，请稍后重试！ErrorCode: 3");
    EXPECT_EQ(SendDlgItemMessageA(download, kDownloadProgress, PBM_GETPOS, 0, 0), 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(download, kDownloadFetchButton)));
    EXPECT_FALSE(isFolder(userdata()));
    DestroyWindow(download);

    DownloadWindowInputs nowhere = downloadInputs();
    nowhere.serverUrl = "http://127.0.0.1:9/jx3/vandra/login.php";
    download = createDownloadConfigWindow(nullptr, nowhere);
    ASSERT_TRUE(pumpUntil([&] { return textOfItem(download, kDownloadStatusLabel) == "获取配置列表失败，请稍后重新刷新！"; }));
    DestroyWindow(download);
}

TEST_F(ConfigWindowsTest, OneDownloadAtATimeSoTheOriginalStaysInTheBackup) {
    game.write("userdata\\acc\\r\\s_role.dat", "original role");
    server.store("acc_r_s_role.dat", textOf(packBlob(bytesOf("cloud role"))));
    HWND download = openDownloadWindow();
    selectRow(GetDlgItem(download, kDownloadList), 0);
    // A double click: the second lands while the first download runs.
    click(download, kDownloadFetchButton);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(download, kDownloadFetchButton)));
    click(download, kDownloadFetchButton);
    ASSERT_TRUE(pumpUntil([&] { return textOfItem(download, kDownloadStatusLabel).rfind("配置下载完成", 0) == 0; }));
    pumpFor(500);
    EXPECT_EQ(server.downloads(), 1);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(download, kDownloadFetchButton)));
    std::string status = textOfItem(download, kDownloadStatusLabel);
    std::string backup = status.substr(status.find(data.path()));
    EXPECT_EQ(fileText(backup + "acc\\r\\s_role.dat"), "original role");

    // The next download keeps what the first one wrote in a folder of its own.
    click(download, kDownloadFetchButton);
    ASSERT_TRUE(pumpUntil([&] { return server.downloads() == 2 && IsWindowEnabled(GetDlgItem(download, kDownloadFetchButton)); }));
    std::string second = textOfItem(download, kDownloadStatusLabel);
    EXPECT_NE(second.substr(second.find(data.path())), backup);
    EXPECT_EQ(fileText(backup + "acc\\r\\s_role.dat"), "original role");
    DestroyWindow(download);
}

TEST_F(ConfigWindowsTest, AnOvertakenListReplyIsNotShown) {
    // The first list request is answered late with one entry; a refresh
    // meanwhile is answered at once with two: the late one must not win.
    std::atomic<int> lists{0};
    auto listOf = [](const std::string& inner) { return "{\"msgid\":12,\"data\":\"" + jsonEscaped(inner) + "\"}"; };
    LoopbackServer slowFirst([&](const LoopbackServer::Request&) {
        if (lists++ == 0) {
            LoopbackServer::Reply late = LoopbackServer::answer(200, listOf(R"({"a_r_s_old.dat":"t"})"));
            std::string whole = late.pieces.at(0);
            late.pieces = {whole.substr(0, 20), whole.substr(20)};
            late.pauseMs = 1500;
            return late;
        }
        return LoopbackServer::answer(200, listOf(R"({"a_r_s_new1.dat":"t","a_r_s_new2.dat":"t"})"));
    });
    DownloadWindowInputs inputs = downloadInputs();
    inputs.serverUrl = slowFirst.url("/jx3/vandra/login.php");
    HWND download = createDownloadConfigWindow(nullptr, inputs);
    ASSERT_TRUE(pumpUntil([&] { return slowFirst.requests().size() == 1; }));
    click(download, kDownloadRefreshButton);
    ASSERT_TRUE(pumpUntil([&] { return rowCount(GetDlgItem(download, kDownloadList)) == 2; }));
    pumpFor(2500);  // the first reply has arrived by now
    EXPECT_EQ(rowCount(GetDlgItem(download, kDownloadList)), 2);
    EXPECT_EQ(textOfItem(download, kDownloadStatusLabel), "获取配置列表成功，您共有2个网络配置。");
    DestroyWindow(download);
}

// ---- against the stand-in of the servers ----------------------------------------------

// tools/standin/standin.py, run natively: Wine starts a Unix program given by
// its path, but hands it none of our handles. A small launcher therefore takes
// the place of standard output (a file the port is written to) and ends the
// stand-in as soon as a heartbeat file stops being renewed, so it never
// outlives the test, not even a crashed one.
constexpr char kLauncher[] =
    "import os, sys, threading, time, runpy\n"
    "heartbeat, out = sys.argv[1], sys.argv[2]\n"
    "def watch():\n"
    "    while True:\n"
    "        try:\n"
    "            if time.time() - os.path.getmtime(heartbeat) > 5:\n"
    "                break\n"
    "        except OSError:\n"
    "            break\n"
    "        time.sleep(0.2)\n"
    "    os._exit(0)\n"
    "threading.Thread(target=watch, daemon=True).start()\n"
    "sys.stdout = open(out, 'w')\n"
    "sys.argv = sys.argv[3:]\n"
    "runpy.run_path(sys.argv[0], run_name='__main__')\n";

class StandIn {
public:
    StandIn() {
        folder_ = "/tmp/vandra-account-standin-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(GetTickCount());
        makeFolders(windowsPath(folder_) + "\\");
        writeFileBytes(windowsPath(folder_ + "/launch.py"), bytesOf(kLauncher));
        beat();
        heart_ = std::thread([this] {
            while (!stopping_) {
                beat();
                Sleep(300);
            }
        });
        for (int last = 40; last < 50 && address_.empty(); ++last) start("127.0.0." + std::to_string(last));
    }
    ~StandIn() {
        stopping_ = true;
        heart_.join();
        DeleteFileA(windowsPath(folder_ + "/heartbeat").c_str());
        Sleep(500);  // the stand-in sees it and ends
        removeTree(windowsPath(folder_));
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    bool running() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    static std::string windowsPath(std::string unixPath) {
        for (char& c : unixPath)
            if (c == '/') c = '\\';
        return "Z:" + unixPath;
    }
    void beat() { writeFileBytes(windowsPath(folder_ + "/heartbeat"), bytesOf("alive")); }
    void start(const std::string& address) {
        std::string out = folder_ + "/port-" + address;
        std::string command = "python3 " + folder_ + "/launch.py " + folder_ + "/heartbeat " + out + " " +
                              VANDRA_SOURCE_DIR + "/tools/standin/standin.py --bind " + address +
                              " --port 80 --quiet --data " + folder_ + "/state";
        if (!startUnixProgram("Z:\\usr\\bin\\python3", command)) return;
        // It prints the port once it listens; a taken address ends it without.
        for (int i = 0; i < 50; ++i) {
            Sleep(100);
            Bytes line;
            if (readFileBytes(windowsPath(out), line) && textOf(line).find('\n') != std::string::npos) {
                if (leadingInteger(textOf(line)) == 80) address_ = address;
                return;
            }
        }
    }
    std::string folder_, address_;
    std::atomic<bool> stopping_{false};
    std::thread heart_;
};

TEST(StandInRoundTrip, LoginUploadListDownloadAndDelete) {
    StandIn standIn;
    ASSERT_TRUE(standIn.running());
    std::string base = "http://" + standIn.address();
    LoginReply reply = requestLogin(makeLoginJob(base, "tester", "secret123", "00-1A-2B-3C-4D-5E"));
    ASSERT_TRUE(reply.received);
    LoginVerdict verdict = evaluateLoginReply(reply.text);
    ASSERT_EQ(verdict.kind, LoginVerdict::kLoggedIn) << reply.text;
    LoginReply wrong = requestLogin(makeLoginJob(base, "tester", "wrong", "00-1A-2B-3C-4D-5E"));
    EXPECT_EQ(evaluateLoginReply(wrong.text).kind, LoginVerdict::kWrongPassword) << wrong.text;

    TempFolder game, data;
    game.write("userdata\\my_acc\\电信一区\\长安\\天策_角色.dat", "role settings");
    game.write("userdata\\my_acc\\电信一区\\config.dat", "account settings");
    Prompts prompts;
    UploadWindowInputs upload{game.path(), standIn.address(), "/jx3/vandra/login.php", 80, verdict.authKey,
                              "00-1A-2B-3C-4D-5E", prompts.prompt()};
    HWND uploadWindow = createUploadConfigWindow(nullptr, upload);
    ASSERT_TRUE(pumpUntil([&] { return rowCount(GetDlgItem(uploadWindow, kUploadList)) == 1; }));
    selectRow(GetDlgItem(uploadWindow, kUploadList), 0);
    click(uploadWindow, kUploadSendButton);
    ASSERT_TRUE(pumpUntil([&] { return IsWindowEnabled(GetDlgItem(uploadWindow, kUploadSendButton)) != FALSE; }));
    EXPECT_EQ(textOfItem(uploadWindow, kUploadStatusLabel), "配置文件[角色]上传成功！");
    DestroyWindow(uploadWindow);

    removeTree(game.path() + "userdata\\");
    DownloadWindowInputs download{game.path(), base + "/jx3/vandra/login.php", base + "/jx3/vandra/configfile/",
                                  "TESTER", verdict.authKey, "00-1A-2B-3C-4D-5E", data.path() + "backup\\",
                                  prompts.prompt()};
    HWND window = createDownloadConfigWindow(nullptr, download);
    HWND rows = GetDlgItem(window, kDownloadList);
    ASSERT_TRUE(pumpUntil([&] { return rowCount(rows) == 1; }));
    EXPECT_EQ(dialog_parts::cell(rows, 0, 0), "电信一区\\长安");
    selectRow(rows, 0);
    click(window, kDownloadFetchButton);
    ASSERT_TRUE(pumpUntil([&] { return textOfItem(window, kDownloadStatusLabel).rfind("配置下载完成", 0) == 0; }));
    EXPECT_EQ(fileText(game.path() + "userdata\\my_acc\\电信一区\\长安\\天策_角色.dat"), "role settings");
    EXPECT_EQ(fileText(game.path() + "userdata\\my_acc\\电信一区\\config.dat"), "account settings");
    click(window, kDownloadDeleteButton);
    ASSERT_TRUE(pumpUntil([&] { return textOfItem(window, kDownloadStatusLabel) == "删除配置文件成功！"; }));
    click(window, kDownloadRefreshButton);
    ASSERT_TRUE(pumpUntil([&] { return textOfItem(window, kDownloadStatusLabel).rfind("获取配置列表成功", 0) == 0; }));
    EXPECT_EQ(rowCount(rows), 0);
    DestroyWindow(window);
}

}  // namespace
