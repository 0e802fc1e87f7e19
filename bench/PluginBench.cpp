// Plug-in engine figures:
//  1. scanning an interface\ folder of 1,000 plug-ins, and building and
//     comparing the online list of a 1,000-plug-in, 20,000-file manifest
//     (goal: under 0.5 s together);
//  2. one-click updates of the bench server's published area (on port 80 of
//     a loopback address, directly or through the link emulator) against a
//     bare Winsock loop on the same files and against the link's floor.
//  3. then the same update over outdated copies of every file, with and
//     without keeping the replaced files for an undo (goal: at most 10 % more).
//  4. through a link, a new version of every plug-in of which one file in ten
//     changed, after an update that fetched everything: the bytes received
//     against those that had to move, and the time against the floor of those
//     bytes and the round trips the pipelining depth needs; beside it the
//     same update without the record of what was fetched (every file of
//     every plug-in again), and a click with nothing outdated.
#include "app/AppState.h"
#include "app/WindowMessages.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginInstaller.h"
#include "plugins/PluginManifest.h"
#include "plugins/QuickUpdate.h"
#include "net/HttpRequest.h"
#include "net/FetchRecordStore.h"
#include "net/SocketHttpDownloader.h"

#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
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
        queued += pluginFiles(p.folder).size();
    }
    double compare = now() - t0;
    std::printf("plugins: local scan of 1000 plug-ins %.3f s; manifest of %d entries parsed, listed, compared and "
                "%zu files queued %.3f s; together %.3f s (goal under 0.5 s)\n",
                scan, document.entryCount(), queued, compare, scan + compare);
    removeTree(game);
}

// Files of the bench server's published area, in the game folder's layout:
// plug-in P<k> holds files 20k ... 20k+19.
std::string areaPath(int i) { return "/Plugin/KingSoft/Interface/P" + std::to_string(i / 20) + "/" + std::to_string(i) + ".bin"; }
std::string localPath(const std::string& game, int i) {
    return game + "interface\\P" + std::to_string(i / 20) + "\\" + std::to_string(i) + ".bin";
}

// GETs every file over one connection and reads each body into memory, or,
// given a game folder, also writes each body straight to its file (folders
// made as they come): the least any client can do with these files.
bool bareLoop(const std::string& address, int count, const std::string& game = {}) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    to.sin_addr.s_addr = inet_addr(address.c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
    auto buffer = std::make_unique<char[]>(65536);
    std::string body;
    for (int i = 0; i < count; ++i) {
        std::string request = "GET " + areaPath(i) + " HTTP/1.1\r\nHost: " + address + "\r\n\r\n";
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
        if (!game.empty()) {
            std::string path = localPath(game, i);
            if (i % 20 == 0) makeFolders(path.substr(0, path.rfind('\\')));
            HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(file, body.data(), DWORD(body.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    closesocket(s);
    return true;
}

// The run reports nowhere: no window, nothing waits on a report.
class SilentReporter : public QuickUpdateReporter {};

// When the downloads began and the first and last files were first asked for
// (the calls come one at a time).
class TimingReporter : public SilentReporter {
public:
    void fileStarting(const std::string&, int, int) override {
        double at = now();
        if (firstFile == 0) firstFile = at;
        lastFile = at;
    }
    void downloadsBegin(int) override { downloads = now(); }
    double downloads = 0, firstFile = 0, lastFile = 0;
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Replacing every file of the area, alternately without and with the backup;
// the median of rounds runs of each (on two cores a lone fast run of either
// kind is common enough to sway a minimum).
bool updateWithBackup(int files, int rounds = 5) {
    std::vector<double> all[2];
    int failures = 0;
    for (int round = 0; round < 2 * rounds; ++round) {
        bool keep = round % 2 == 1;
        std::string game = tempFolder(keep ? "vandra-bench-kept" : "vandra-bench-plain");
        writeOutdatedPlugins(game, files);
        appState().currentGamePath = game;
        QuickUpdateJob job = quickUpdateJobFromState();
        job.keepBackup = keep;
        SilentReporter reporter;
        double t0 = now();
        QuickUpdateResult result = runQuickUpdate(job, reporter, DownloadGuard::take());
        double seconds = now() - t0;
        failures += result.failed;
        if (result.queued != files) ++failures;
        all[keep].push_back(seconds);
        removeTree(game);
    }
    double middle[2] = {median(all[0]), median(all[1])};
    std::printf("quick update replacing %d files, median of %d runs each: without backup (baseline) %.2f s, "
                "keeping the replaced files %.2f s\n", files, rounds, middle[0], middle[1]);
    for (int keep = 0; keep < 2; ++keep) {
        std::printf("quick update: %s, every run:", keep ? "keeping" : "without backup");
        for (double seconds : all[keep]) std::printf(" %.2f", seconds);
        std::printf(" s\n");
    }
    std::printf("quick update: ratio with backup / without = %.3f (goal at most 1.10)%s\n", middle[1] / middle[0],
                failures ? "; some files failed" : "");
    return failures == 0;
}

struct UpdateRun {
    QuickUpdateResult result;
    double started = 0;  // now() when the run began
    double seconds = 0;
    long long bytes = 0;  // of the files that arrived
};

// When the user clicks, the program has made its start-up requests with the
// platform's HTTP object: its libraries are loaded. The bench process does so
// once, untimed, before its first run: to a closed port of another address,
// so that no connection to the server is left open for the run to reuse.
void warmUpHttpObject() {
    static bool done = false;
    if (done) return;
    done = true;
    HttpRequest request;
    if (request.create() && request.open("GET", "http://127.0.0.1:9/")) request.send();
}

// The bytes of the first count files of the area that arrived in game, and
// of their plug-ins' info.ini when the area has them.
long long bytesArrived(const std::string& game, int count) {
    auto size = [](const std::string& path) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0LL;
        return (long long)data.nFileSizeLow + ((long long)data.nFileSizeHigh << 32);
    };
    long long bytes = 0;
    for (int i = 0; i < count; ++i) {
        bytes += size(localPath(game, i));
        if (i % 20 == 0) bytes += size(game + "interface\\P" + std::to_string(i / 20) + "\\info.ini");
    }
    return bytes;
}

// The least any client can take for bytes over the link: its bandwidth plus one round trip.
double linkFloor(long long bytes, double rttMs, double mbit) { return double(bytes) * 8 / (mbit * 1e6) + rttMs / 1000; }

// One one-click update of the bench server's area into a fresh game folder.
UpdateRun quickUpdate(const std::string& address, int connections, const char* folderName,
                      QuickUpdateReporter* reporter = nullptr) {
    warmUpHttpObject();
    std::string game = tempFolder(folderName);
    AppState& state = appState();
    state = AppState{};
    state.currentGamePath = game;
    state.edition = kEditionFormal;
    state.onlinePathsFormal = {"http://" + address + "/Plugin/KingSoft/"};
    QuickUpdateJob job = quickUpdateJobFromState();
    job.connections = connections;
    SilentReporter silent;
    UpdateRun run;
    run.started = now();
    run.result = runQuickUpdate(job, reporter ? *reporter : silent, DownloadGuard::take());
    run.seconds = now() - run.started;
    run.bytes = bytesArrived(game, run.result.queued);
    removeTree(game);
    return run;
}

// What each step of a run costs per file, measured apart on the same files:
// where the time goes beyond the bare loop.
void perFileCosts(int count, const std::string& address) {
    std::string game = tempFolder("vandra-bench-steps");
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) paths.push_back(localPath(game, i));
    for (int i = 0; i < count; i += 20) makeFolders(paths[size_t(i)].substr(0, paths[size_t(i)].rfind('\\')));
    double t0 = now();
    for (const std::string& path : paths) makeFolders(path.substr(0, path.rfind('\\')));
    double folders = now() - t0;
    t0 = now();
    CookieCache cookies;
    for (int i = 0; i < count; ++i) cookies.forAddress("http://" + address + areaPath(i));
    double cookieTime = now() - t0;
    std::string body(4096, 'x');
    t0 = now();
    for (const std::string& path : paths) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, body.data(), DWORD(body.size()), &written, nullptr);
        CloseHandle(file);
    }
    double plain = now() - t0;
    t0 = now();
    for (const std::string& path : paths) {
        ReplacementFile file(path);
        file.write(body);
        file.commit(false);
    }
    double replaced = now() - t0;
    std::printf("quick update: per-file steps apart, %d files of 4 KiB: folder checks %.3f s, cookie look-ups "
                "(one per folder) %.3f s, plain create+write %.3f s, temporary file+write+rename %.3f s\n",
                count, folders, cookieTime, plain, replaced);
    removeTree(game);
}

struct RatioRuns {
    std::vector<UpdateRun> updates;
    std::vector<double> updateSeconds, bareSeconds;
    bool bareOk = true;
};

// The update and the bare loop with files alternate, rounds runs each; the
// ratio is of their medians.
RatioRuns alternateRuns(const std::string& address, int rounds) {
    RatioRuns runs;
    auto& [updates, updateSeconds, bareSeconds, bareOk] = runs;
    for (int round = 0; round < rounds; ++round) {
        updates.push_back(quickUpdate(address, QuickUpdateJob{}.connections, "vandra-bench-update"));
        updateSeconds.push_back(updates.back().seconds);
        std::string game = tempFolder("vandra-bench-bare");
        double t0 = now();
        bareOk = bareLoop(address, updates.back().result.queued, game) && bareOk;
        bareSeconds.push_back(now() - t0);
        removeTree(game);
    }
    return runs;
}

void printEveryRun(const RatioRuns& runs) {
    std::printf("quick update: every run, one-click update:");
    for (double seconds : runs.updateSeconds) std::printf(" %.2f", seconds);
    std::printf(" s; bare loop with files:");
    for (double seconds : runs.bareSeconds) std::printf(" %.2f", seconds);
    std::printf(" s (medians compared)\n");
}

// The loopback ratio alone, over more rounds.
int ratioOnly(const std::string& address, int rounds) {
    RatioRuns runs = alternateRuns(address, rounds);
    printEveryRun(runs);
    std::printf("quick update: ratio one-click update / bare loop with files = %.2f (goal at most 1.2)\n",
                median(runs.updateSeconds) / median(runs.bareSeconds));
    for (const UpdateRun& run : runs.updates)
        if (run.result.failed != 0) return 1;
    return runs.bareOk ? 0 : 1;
}

int loopback(const std::string& address) {
    // The update's breakdown is that of its median run.
    RatioRuns runs = alternateRuns(address, 3);
    auto& [updates, updateSeconds, bareSeconds, bareOk] = runs;
    std::vector<UpdateRun> byTime = updates;
    std::sort(byTime.begin(), byTime.end(), [](const UpdateRun& a, const UpdateRun& b) { return a.seconds < b.seconds; });
    UpdateRun update = byTime[byTime.size() / 2];
    double bareFiles = median(bareSeconds);
    int count = update.result.queued;
    UpdateRun single = quickUpdate(address, 1, "vandra-bench-update1");
    double t0 = now();
    bareOk = bareOk && bareLoop(address, count);
    double bare = now() - t0;
    if (!bareOk) {
        std::printf("quick update: bare loop failed\n");
        return 1;
    }
    const QuickUpdateTimes& t = update.result.times;
    std::printf("quick update: %d files, %.1f MiB (%d failed) fetched into a game folder over %d connections in "
                "%.2f s: manifest %.3f s, catalogue %.3f s, comparison and queue %.3f s, files %.3f s\n",
                count, update.bytes / 1048576.0, update.result.failed, QuickUpdateJob{}.connections, update.seconds,
                t.manifest, t.catalogue, t.compare, t.files);
    std::printf("quick update: the same over one connection: %.2f s (files %.3f s)\n", single.seconds,
                single.result.times.files);
    std::printf("quick update: bare Winsock loop on the same files into memory: %.2f s\n", bare);
    std::printf("quick update: bare Winsock loop writing each body to its file (baseline): %.2f s\n", bareFiles);
    printEveryRun(runs);
    std::printf("quick update: ratio one-click update / bare loop with files = %.2f (goal at most 1.2); "
                "one connection / bare loop with files = %.2f\n",
                update.seconds / bareFiles, single.seconds / bareFiles);
    perFileCosts(count, address);
    std::printf("QUICK_UPDATE_SECONDS %.3f\n", update.seconds);
    for (const UpdateRun& run : updates)
        if (run.result.failed != 0) return 1;
    if (single.result.failed != 0 || count == 0) return 1;
    return updateWithBackup(count) ? 0 : 1;
}

// The plug-in manager's install of the first files of the area (200: ten
// plug-ins) into a fresh game folder, against the link's floor for its bytes.
bool managerInstall(const std::string& address, double rttMs, double mbit, int files = 200) {
    const int kFiles = std::min(files, 200);
    std::string game = tempFolder("vandra-bench-manager");
    InstallJob job;
    for (int i = 0; i < kFiles; ++i) {
        std::string plugin = "P";
        plugin += std::to_string(i / 20);
        job.queue.push_back({plugin, "http://" + address + areaPath(i), localPath(game, i), plugin});
    }
    CounterInstallReporter reporter;
    DownloadGuard guard = DownloadGuard::take();
    double t0 = now();
    int failed = runInstall(job, reporter);
    double seconds = now() - t0;
    guard.release();
    long long bytes = bytesArrived(game, kFiles);
    double floor = linkFloor(bytes, rttMs, mbit);
    std::printf("link %.0f ms, %.0f Mbit/s: plug-in manager install of %d files, %.1f MiB (%d failed): %.2f s; "
                "link floor %.2f s; ratio %.2f\n",
                rttMs, mbit, kFiles, bytes / 1048576.0, failed, seconds, floor, seconds / floor);
    removeTree(game);
    return failed == 0;
}

// What a run through the link emulator measures besides the update itself.
enum class LinkRun {
    Spread,   // the 2,000-file mix: also over one connection, and the manager's install
    Plugins,  // the mix of plug-in files: the update alone
};

// The small update: its phases in ms from the click (the manifest in, the
// downloads begun, the first and the last file asked for, the end). The
// platform object keeps its manifest connection open after a run, so each run is
// a process of its own (scripts/bench.sh takes the median).
int smallUpdate(const std::string& address, double rttMs, double mbit) {
    TimingReporter timing;
    UpdateRun run = quickUpdate(address, QuickUpdateJob{}.connections, "vandra-bench-small", &timing);
    auto ms = [&](double at) { return (at - run.started) * 1000; };
    double floor = linkFloor(run.bytes, rttMs, mbit);
    std::printf("link %.0f ms, %.0f Mbit/s: one-click update of %d files, %.1f MiB (%d failed) over %d connections: "
                "%.3f s; manifest in at %.0f ms, downloads begun %.0f, first file asked for %.0f, last %.0f; "
                "link floor %.2f s\n",
                rttMs, mbit, run.result.queued, run.bytes / 1048576.0, run.result.failed, QuickUpdateJob{}.connections,
                run.seconds, run.result.times.manifest * 1000, ms(timing.downloads), ms(timing.firstFile),
                ms(timing.lastFile), floor);
    std::printf("SMALL_SECONDS %.3f\nLINK_FLOOR_SECONDS %.3f\n", run.seconds, floor);
    return run.result.failed == 0 && run.result.queued > 0 ? 0 : 1;
}

// Through the link emulator: the run against the link's own floor (its bytes
// at the link's bandwidth plus one round trip).
int throughLink(const std::string& address, double rttMs, double mbit, LinkRun kind) {
    UpdateRun update = quickUpdate(address, QuickUpdateJob{}.connections, "vandra-bench-link");
    double floor = linkFloor(update.bytes, rttMs, mbit);
    const char* goal = kind == LinkRun::Plugins ? " (goal at most 1.10)" : " (goal at most 1.05)";
    std::printf("link %.0f ms, %.0f Mbit/s: one-click update of %d files, %.1f MiB (%d failed) over %d connections: "
                "%.2f s (manifest %.3f s, files %.3f s); link floor %.2f s; ratio %.2f%s\n",
                rttMs, mbit, update.result.queued, update.bytes / 1048576.0, update.result.failed,
                QuickUpdateJob{}.connections, update.seconds, update.result.times.manifest, update.result.times.files,
                floor, update.seconds / floor, goal);
    bool managerOk = true;
    if (kind == LinkRun::Spread) {
        UpdateRun single = quickUpdate(address, 1, "vandra-bench-link1");
        std::printf("link %.0f ms, %.0f Mbit/s: the same over one connection: %.2f s; ratio to the floor %.2f\n", rttMs,
                    mbit, single.seconds, single.seconds / floor);
        managerOk = managerInstall(address, rttMs, mbit, update.result.queued);
    }
    std::printf("LINK_FLOOR_SECONDS %.3f\n", floor);
    return update.result.failed == 0 && update.result.queued > 0 && managerOk ? 0 : 1;
}

// One GET of the bench server's control paths, through address's port 80; the body.
std::string control(const std::string& address, const std::string& path) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    to.sin_addr.s_addr = inet_addr(address.c_str());
    std::string reply;
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n";
        send(s, request.data(), int(request.size()), 0);
        char buffer[65536];
        for (int n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, size_t(n));
    }
    closesocket(s);
    size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

// The number after word in the server's count.
long long countOf(const std::string& count, const std::string& word) {
    size_t at = count.find(word + " ");
    return at == std::string::npos ? 0 : std::atoll(count.c_str() + at + word.size() + 1);
}

// One one-click update into game (kept afterwards).
UpdateRun updateInto(const std::string& address, const std::string& game) {
    warmUpHttpObject();
    AppState& state = appState();
    state = AppState{};
    state.currentGamePath = game;
    state.edition = kEditionFormal;
    state.onlinePathsFormal = {"http://" + address + "/Plugin/KingSoft/"};
    SilentReporter silent;
    UpdateRun run;
    run.started = now();
    run.result = runQuickUpdate(quickUpdateJobFromState(), silent, DownloadGuard::take());
    run.seconds = now() - run.started;
    return run;
}

// Every file of the server's current version is in game byte for byte (size and CRC-32).
int filesNotEqual(const std::string& address, const std::string& game) {
    std::string list = control(address, "/bench/crc");
    int different = 0, files = 0;
    for (const std::string& line : splitText(list, '\n')) {
        std::vector<std::string> fields = splitText(line, ' ');
        if (fields.size() != 3) continue;
        ++files;
        FileStamp stamp;
        if (!fileStampOf(game + "interface\\" + fields[0], stamp) || stamp.size != std::stoull(fields[1]) ||
            stamp.crc != std::stoul(fields[2]))
            ++different;
    }
    return files == 0 ? -1 : different;
}

void copyTree(const std::string& from, const std::string& to) {
    std::string source = from.substr(0, from.size() - 1) + '\0' + '\0';
    std::string target = to.substr(0, to.size() - 1) + '\0' + '\0';
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_COPY;
    op.pFrom = source.c_str();
    op.pTo = target.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
    SHFileOperationA(&op);
}

// The requests a connection keeps in flight at most (FetchPool's pipelining depth).
constexpr int kPipeliningDepth = 32;

struct ChangedRun {
    UpdateRun update;
    long long sent = 0, needed = 0;
    int different = 0;
};

// One update of game to the server's version n, with the bytes it moved.
ChangedRun updateToVersion(const std::string& address, const std::string& game, int version) {
    control(address, "/bench/version/" + std::to_string(version));
    control(address, "/bench/count");
    ChangedRun run;
    run.update = updateInto(address, game);
    const std::string count = control(address, "/bench/count");
    run.sent = countOf(count, "sent");
    run.needed = countOf(count, "needed");
    run.different = filesNotEqual(address, game);
    return run;
}

// The second update of a new version through the link (the bench server with
// --validators --info-ini behind it), rounds times: each version changes one
// file in ten of the one before. The median run is shown.
int changedThroughLink(const std::string& address, double rttMs, double mbit, int rounds) {
    const int connections = QuickUpdateJob{}.connections;
    control(address, "/bench/version/1");
    std::string game = tempFolder("vandra-bench-changed");
    UpdateRun first = updateInto(address, game);
    // Today's client on the same folder: the same files without their record.
    std::string today = tempFolder("vandra-bench-today");
    removeTree(today);
    copyTree(game, today);
    DeleteFileA((today + "interface\\" + kFetchRecordName).c_str());
    std::vector<ChangedRun> runs;
    runs.push_back(updateToVersion(address, game, 2));
    ChangedRun full = updateToVersion(address, today, 2);
    for (int round = 1; round < rounds; ++round) runs.push_back(updateToVersion(address, game, 2 + round));
    // Clicks with nothing outdated, in turn with and without the record.
    const std::string record = game + "interface\\" + kFetchRecordName, aside = game + "record-aside";
    std::vector<double> idle[2];
    bool idleQueued = false;
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool without = round % 2 == 1;
        if (without) MoveFileA(record.c_str(), aside.c_str());
        UpdateRun click = updateInto(address, game);
        if (without) MoveFileA(aside.c_str(), record.c_str());
        idleQueued = idleQueued || click.result.queued != 0;
        idle[without].push_back(click.seconds);
    }

    bool equal = full.different == 0;
    for (const ChangedRun& run : runs) equal = equal && run.different == 0;
    bool ok = equal && first.result.failed == 0 && full.update.result.failed == 0 && !idleQueued;
    std::printf("link %.0f ms, %.0f Mbit/s: first update of %d files (%d failed): %.2f s\n", rttMs, mbit,
                first.result.queued, first.result.failed, first.seconds);
    std::printf("link %.0f ms, %.0f Mbit/s: new version, one file in ten changed, every run:", rttMs, mbit);
    for (const ChangedRun& run : runs) {
        std::printf(" %.2f s (%.2f MiB)", run.update.seconds, run.sent / 1048576.0);
        ok = ok && run.update.result.failed == 0 && run.update.result.queued > 0;
    }
    std::printf("\n");
    std::vector<ChangedRun> byTime = runs;
    std::sort(byTime.begin(), byTime.end(),
              [](const ChangedRun& a, const ChangedRun& b) { return a.update.seconds < b.update.seconds; });
    const ChangedRun& middle = byTime[byTime.size() / 2];
    const QuickUpdateResult& result = middle.update.result;
    const int queued = result.queued;
    const int trips = 1 + (queued + connections * kPipeliningDepth - 1) / (connections * kPipeliningDepth);
    const double bytesSeconds = double(middle.needed) * 8 / (mbit * 1e6);
    const double floor = bytesSeconds + trips * rttMs / 1000;
    const double plainFloor = linkFloor(middle.needed, rttMs, mbit);
    const double seconds = middle.update.seconds;
    std::printf("link %.0f ms, %.0f Mbit/s: median run: %d files queued, %d fetched, %d current, %d failed; every file "
                "of every run byte-equal to the server's: %s\n",
                rttMs, mbit, queued, queued - result.current - result.failed, result.current, result.failed,
                equal ? "yes" : "NO");
    std::printf("link %.0f ms, %.0f Mbit/s: bytes received %.2f MiB against %.2f MiB that had to move (the changed "
                "files, the manifest, one head per file): ratio %.3f (goal at most 1.10)\n",
                rttMs, mbit, middle.sent / 1048576.0, middle.needed / 1048576.0,
                double(middle.sent) / double(middle.needed));
    std::printf("link %.0f ms, %.0f Mbit/s: time %.2f s against a floor of %.2f s (those bytes at the link's rate, "
                "%.2f s, plus %d round trips: the manifest, then %d files over %d connections %d deep): ratio %.2f "
                "(goal at most 1.15); against those bytes and one round trip alone (as the other link figures) %.2f "
                "s: ratio %.2f\n",
                rttMs, mbit, seconds, floor, bytesSeconds, trips, queued, connections, kPipeliningDepth,
                seconds / floor, plainFloor, seconds / plainFloor);
    std::printf("link %.0f ms, %.0f Mbit/s: today's full update of the same versions: %.2f MiB received, %.2f s (%d "
                "failed, byte-equal: %s); ratio to the floor %.2f; the conditional update takes %.3f of its time and "
                "%.3f of its bytes\n",
                rttMs, mbit, full.sent / 1048576.0, full.update.seconds, full.update.result.failed,
                full.different == 0 ? "yes" : "NO", full.update.seconds / floor, seconds / full.update.seconds,
                double(middle.sent) / double(full.sent));
    std::printf("link %.0f ms, %.0f Mbit/s: a click with nothing outdated, median of %d: %.3f s with the record, "
                "%.3f s without (today's); ratio %.2f\n",
                rttMs, mbit, rounds, median(idle[0]), median(idle[1]), median(idle[0]) / median(idle[1]));
    if (idleQueued) std::printf("link %.0f ms, %.0f Mbit/s: a click meant to find nothing outdated queued files\n", rttMs, mbit);
    std::printf("LINK_FLOOR_SECONDS %.3f\nCHANGED_SECONDS %.3f\nCHANGED_BYTES %lld\n", floor, seconds, middle.sent);
    removeTree(game);
    removeTree(today);
    return ok ? 0 : 1;
}

}  // namespace

// plugin_bench                              the catalogue figures
// plugin_bench loopback <address>           one-click updates from port 80 of address
// plugin_bench link|mix-link <address> <rtt ms> <Mbit/s>
// plugin_bench small-link <address> <rtt ms> <Mbit/s>   one small update and its phases
// plugin_bench backup <address> <files> [rounds]   the backup figure alone
// plugin_bench ratio <address> [rounds]     the loopback ratio alone
// plugin_bench manager-link <address> <rtt ms> <Mbit/s>   the manager's install alone
// plugin_bench changed-link <address> <rtt ms> <Mbit/s> [rounds]   new versions with one file in ten changed
int main(int argc, char** argv) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    CoInitialize(nullptr);
    std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "loopback" && argc >= 3) {
        catalogueAndManifest();
        return loopback(argv[2]);
    }
    if (mode == "ratio" && argc >= 3) return ratioOnly(argv[2], argc >= 4 ? std::atoi(argv[3]) : 5);
    if (mode == "backup" && argc >= 4) {
        appState() = AppState{};
        appState().edition = kEditionFormal;
        appState().onlinePathsFormal = {"http://" + std::string(argv[2]) + "/Plugin/KingSoft/"};
        return updateWithBackup(std::atoi(argv[3]), argc >= 5 ? std::atoi(argv[4]) : 5) ? 0 : 1;
    }
    if (mode == "manager-link" && argc >= 5) return managerInstall(argv[2], std::atof(argv[3]), std::atof(argv[4])) ? 0 : 1;
    if (mode == "changed-link" && argc >= 5)
        return changedThroughLink(argv[2], std::atof(argv[3]), std::atof(argv[4]), argc >= 6 ? std::atoi(argv[5]) : 3);
    if (mode == "small-link" && argc >= 5) return smallUpdate(argv[2], std::atof(argv[3]), std::atof(argv[4]));
    if ((mode == "link" || mode == "mix-link") && argc >= 5)
        return throughLink(argv[2], std::atof(argv[3]), std::atof(argv[4]),
                           mode == "link" ? LinkRun::Spread : LinkRun::Plugins);
    catalogueAndManifest();
    return 0;
}
