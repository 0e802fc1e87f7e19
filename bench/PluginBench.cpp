// Plug-in engine figures:
//  1. scanning an interface\ folder of 1,000 plug-ins, and building and
//     comparing the online list of a 1,000-plug-in, 20,000-file manifest
//     (goal: under 0.5 s together);
//  2. with "<address> <port80>" arguments, a one-click update of the bench
//     server's published area against a bare Winsock loop on the same files;
//  3. then the same update over outdated copies of every file, with and
//     without keeping the replaced files for an undo (goal: at most 10 % more).
#include "app/AppState.h"
#include "app/WindowMessages.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManifest.h"
#include "plugins/QuickUpdate.h"

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

double now() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return double(c.QuadPart) / double(f.QuadPart);
}

std::string tempFolder(const char* name) {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    std::string folder = std::string(base) + name + std::to_string(GetCurrentProcessId()) + "\\";
    makeFolders(folder);
    return folder;
}

void removeTree(const std::string& folder) {
    std::string from = folder.substr(0, folder.size() - 1) + '\0' + '\0';
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationA(&op);
}

void catalogueAndManifest() {
    std::string game = tempFolder("vandra-bench-game");
    AppState& state = appState();
    state.currentGamePath = game;
    state.edition = kEditionFormal;
    for (int p = 0; p < 1000; ++p) {
        std::string folder = "Plugin" + std::to_string(p);
        std::string ini = "[" + folder + "]\r\nname=P" + std::to_string(p) + "\r\nVuri_version=1." +
                          std::to_string(p % 7) + "\r\ndesc=d\r\nauthor=a\r\n";
        makeFolders(game + "interface\\" + folder);
        writeFileBytes(game + "interface\\" + folder + "\\info.ini", bytesOf(ini));
    }
    std::string manifest = "; \xBD\xF5\xBA\xAF\r\n[interface]\r\n";
    for (int p = 0; p < 1000; ++p)
        manifest += "Plugin" + std::to_string(p) + "=1." + std::to_string(p % 5) + "/P/d/a\r\n";
    for (int p = 0; p < 1000; ++p) {
        std::string folder = "Plugin" + std::to_string(p);
        manifest += "[" + folder + "]\r\nnum=20\r\n";
        for (int f = 1; f <= 20; ++f) manifest += folder + std::to_string(f) + "=" + folder + "\\sub\\f" + std::to_string(f) + ".lua\r\n";
    }

    double t0 = now();
    PluginList local;
    函数_取本地插件列表(local);
    double scan = now() - t0;
    t0 = now();
    IniText& document = editionManifest();
    document.clear();
    document.loadText(textOf(repairLineEnds(bytesOf(manifest))));
    PluginList online;
    buildOnlineList(online);
    compareWithLocal(online, local);
    size_t queued = 0;
    for (const PluginRecord& p : online) {
        if (p.state == UpToDate) continue;
        for (int f = 1, n = pluginFileCount(p.folder); f <= n; ++f) queued += !pluginFile(p.folder, f).empty();
    }
    double compare = now() - t0;
    std::printf("plugins: local scan of 1000 plug-ins %.3f s; manifest of %d entries parsed, listed, compared and "
                "%zu files queued %.3f s; together %.3f s (goal under 0.5 s)\n",
                scan, document.entryCount(), queued, compare, scan + compare);
    removeTree(game);
}

struct Item {
    std::string path;
    long long size;
};

bool bareLoop(const std::string& address, const std::vector<Item>& items) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    to.sin_addr.s_addr = inet_addr(address.c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
    auto buffer = std::make_unique<char[]>(65536);
    std::string body;
    for (const Item& item : items) {
        std::string request = "GET " + item.path + " HTTP/1.1\r\nHost: " + address + "\r\n\r\n";
        send(s, request.data(), int(request.size()), 0);
        std::string head;
        size_t end;
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            int n = recv(s, buffer.get(), 65536, 0);
            if (n <= 0) return false;
            head.append(buffer.get(), size_t(n));
        }
        long long length = std::strtoll(head.c_str() + lowerAscii(head).find("content-length:") + 15, nullptr, 10);
        body.assign(head, end + 4);
        while ((long long)body.size() < length) {
            int n = recv(s, buffer.get(), 65536, 0);
            if (n <= 0) return false;
            body.append(buffer.get(), size_t(n));
        }
    }
    closesocket(s);
    return true;
}

// The run reports nowhere: no window, nothing waits on a report.
class SilentReporter : public QuickUpdateReporter {
public:
    LRESULT report(WPARAM, LPARAM) override { return 0; }
    void fileStarting() override {}
    void downloadsBegin() override {}
};

// An outdated copy of every plug-in of the area: every file is replaced.
void writeOutdatedPlugins(const std::string& game, int files) {
    for (int i = 0; i < files; ++i) {
        std::string folder = game + "interface\\P" + std::to_string(i / 20) + "\\";
        if (i % 20 == 0) {
            makeFolders(folder);
            writeFileBytes(folder + "info.ini", bytesOf("[P" + std::to_string(i / 20) + "]\r\nVuri_version=0.9\r\n"));
        }
        writeFileBytes(folder + std::to_string(i) + ".bin", bytesOf("old"));
    }
}

// Replacing every file of the area, alternately without and with the backup;
// the faster of two runs of each.
bool updateWithBackup(int files) {
    double best[2] = {1e9, 1e9};
    int failures = 0;
    for (int round = 0; round < 4; ++round) {
        bool keep = round % 2 == 1;
        std::string game = tempFolder(keep ? "vandra-bench-kept" : "vandra-bench-plain");
        writeOutdatedPlugins(game, files);
        appState().currentGamePath = game;
        QuickUpdateJob job = quickUpdateJobFromState();
        job.keepBackup = keep;
        SilentReporter reporter;
        tryBeginDownload();
        double t0 = now();
        QuickUpdateResult result = runQuickUpdate(job, reporter);
        double seconds = now() - t0;
        failures += result.failed;
        if (result.queued != files) ++failures;
        best[keep] = std::min(best[keep], seconds);
        removeTree(game);
    }
    std::printf("quick update replacing %d files: without backup (baseline) %.2f s, keeping the replaced files "
                "%.2f s\n", files, best[0], best[1]);
    std::printf("quick update: ratio with backup / without = %.3f (goal at most 1.10)%s\n", best[1] / best[0],
                failures ? "; some files failed" : "");
    return failures == 0;
}

int quickUpdate(const std::string& address) {
    std::string game = tempFolder("vandra-bench-update");
    AppState& state = appState();
    state = AppState{};
    state.currentGamePath = game;
    state.edition = kEditionFormal;
    state.onlinePathsFormal = {"http://" + address + "/Plugin/KingSoft/"};

    std::vector<Item> items;

    double t0 = now();
    SilentReporter reporter;
    tryBeginDownload();
    QuickUpdateResult result = runQuickUpdate(quickUpdateJobFromState(), reporter);
    double update = now() - t0;
    int count = result.queued;
    int failed = result.failed;

    // The bare loop fetches the same files: 20 to a plug-in, as the area names them.
    for (int i = 0; i < count; ++i)
        items.push_back({"/Plugin/KingSoft/Interface/P" + std::to_string(i / 20) + "/" + std::to_string(i) + ".bin", 0});
    t0 = now();
    if (!bareLoop(address, items)) {
        std::printf("quick update: bare loop failed\n");
        return 1;
    }
    double bare = now() - t0;
    std::printf("quick update: %d files (%d failed) fetched into a game folder in %.2f s\n", count, failed, update);
    std::printf("quick update: bare Winsock loop on the same files into memory (baseline): %.2f s\n", bare);
    std::printf("quick update: ratio one-click update / bare loop = %.2f\n", update / bare);
    std::printf("QUICK_UPDATE_SECONDS %.3f\n", update);
    removeTree(game);
    if (failed != 0 || count == 0) return 1;
    return updateWithBackup(count) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    catalogueAndManifest();
    if (argc >= 2) return quickUpdate(argv[1]);
    return 0;
}
