#include "game/PriceData.h"

#include "app/AppState.h"
#include "app/Log.h"
#include "app/ServerList.h"
#include "app/Settings.h"
#include "app/WindowMessages.h"
#include "app/WorkerGuard.h"
#include "common/FileIo.h"
#include "common/SafePath.h"
#include "net/Digest.h"
#include "net/Workers.h"
#include "net/ProgressDownload.h"

#include <minizip/unzip.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// The archive comes from a server: bound what it may make us write.
constexpr unsigned long kMaxMembers = 20000;
constexpr unsigned long long kMaxMemberBytes = 64ull << 20;
constexpr unsigned long long kMaxTotalBytes = 512ull << 20;
constexpr unsigned kMaxNameBytes = 1024;
constexpr unsigned kChunk = 64 * 1024;
constexpr unsigned short kUtf8NameFlag = 1u << 11;

std::atomic<bool> refreshRunning{false};

// The refresh whose archive the window is about to unpack: the values it started with.
struct PendingInstall {
    std::string gamePath, priceZipPath, priceMd5;
};
std::mutex pendingMutex;
PendingInstall pending;

// A member name as a path text of this machine's code page; empty when it
// cannot be represented exactly.
std::string memberNameAsAnsi(const std::string& raw, bool utf8) {
    if (raw.empty()) return {};
    UINT from = utf8 ? CP_UTF8 : 936;
    int wideLength = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, raw.data(), int(raw.size()), nullptr, 0);
    if (wideLength <= 0) return {};
    std::wstring wide(size_t(wideLength), L'\0');
    MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, raw.data(), int(raw.size()), wide.data(), wideLength);
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) return {};
    std::string out(size_t(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, out.data(), length, nullptr, &lossy);
    return lossy ? std::string() : out;
}

bool startsWithZipSignature(const std::string& path) {
    Bytes head;
    return readFileHead(path, 4, head) && head == Bytes{0x50, 0x4B, 0x03, 0x04};
}

struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipArchive = std::unique_ptr<void, ZipCloser>;

// Writes the current member to target through a temporary file; false leaves
// the target as it was.
bool writeCurrentMember(unzFile zip, const unz_file_info64& info, const std::string& target,
                        unsigned long long& totalBytes) {
    if (info.uncompressed_size > kMaxMemberBytes || totalBytes + info.uncompressed_size > kMaxTotalBytes) return false;
    if (!makeFolders(folderOf(target))) return false;
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    ReplacementFile file(target);
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    unsigned long long received = 0;
    bool ok = file.valid();
    while (ok) {
        int read = unzReadCurrentFile(zip, buffer.get(), kChunk);
        if (read == 0) break;
        // A member longer than its header says is not what the archive claims.
        if (read < 0 || (received += unsigned(read)) > info.uncompressed_size) {
            ok = false;
            break;
        }
        ok = file.write(std::string_view(buffer.get(), size_t(read)));
    }
    // Closing after the whole member was read checks its CRC.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    if (!ok || received != info.uncompressed_size) return false;
    totalBytes += received;
    return file.commit(false);
}

}  // namespace

std::string auctionPluginFolder(const std::string& gamePath) { return gamePath + "interface\\Vuri_AuctionTip\\"; }

PriceCheck checkPriceDue(const std::string& gamePath, const std::string& announcedMd5, const std::string& storedMd5) {
    if (gamePath.empty() || !isFolder(auctionPluginFolder(gamePath))) return PriceCheck::PluginMissing;
    if (announcedMd5.size() != 32) return PriceCheck::NoDigest;
    if (lowerAscii(trimText(storedMd5)) == announcedMd5) return PriceCheck::Current;
    return PriceCheck::Due;
}

namespace {

void fetchAndWriteArchive(const PriceJob& job, const PriceReporter& reporter) {
    std::string url = pickRandom(job.priceInfo) + "?r=datagetter/GetPriceZip";
    Bytes archive = fetchWithProgress(url, job.progressWindow, job.progressMessage, kMaxPriceArchiveBytes);
    if (archive.empty()) return;  // the download codes told the failure (an empty reply too)
    if (hashHex(archive) != job.priceMd5) {
        logLine("PriceUpdate,MD5 mismatch");
        if (reporter.failed) reporter.failed(kPriceDigestMismatch);
        return;
    }
    if (findLastBackslash(job.priceZipPath) == std::string::npos ||
        !replaceFileContent(job.priceZipPath,
                            std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()))) {
        logLine("PriceUpdate,write failed");
        if (reporter.failed) reporter.failed(kPriceWriteFailed);
        return;
    }
    if (reporter.archiveWritten) reporter.archiveWritten();
}

}  // namespace

void priceFetchWorker(const PriceJob& job, const PriceReporter& reporter) {
    // Memory running out on the way is a failed refresh, shown as one.
    bool ran = resultOrFailure("PriceUpdate", false, [&] {
        fetchAndWriteArchive(job, reporter);
        return true;
    });
    if (!ran && reporter.failed) reporter.failed(kPriceWorkerFailed);
}

UnwritableFolder unwritablePriceFolder(const std::string& gamePath) {
    std::string plugin = auctionPluginFolder(gamePath);
    return firstUnwritableFolder({plugin, plugin + "Data\\"});
}

PriceRefreshStart refreshPriceData() {
    const AppState& state = appState();
    switch (checkPriceDue(state.currentGamePath, state.priceMd5, std::string())) {
    case PriceCheck::PluginMissing: return PriceRefreshStart::PluginMissing;
    case PriceCheck::NoDigest: return PriceRefreshStart::NoDigest;
    default: break;
    }
    logLine("PriceUpdate,MD5:" + state.priceMd5);
    if (checkPriceDue(state.currentGamePath, state.priceMd5, readSetting(setting::priceMd5)) == PriceCheck::Current)
        return PriceRefreshStart::Current;
    // Known before a download that could never be unpacked.
    if (unwritablePriceFolder(state.currentGamePath)) {
        logLine("PriceUpdate,cannot write");
        return PriceRefreshStart::CannotWrite;
    }
    // Two workers must never write the archive at once: a request while one runs is dropped.
    bool expected = false;
    if (!refreshRunning.compare_exchange_strong(expected, true)) return PriceRefreshStart::Busy;
    logLine("DownloadNewPriceDate");

    PriceJob job{state.priceInfo, state.priceMd5, state.priceZipPath, state.mainWindow,
                 RegisterWindowMessageA(msg::kPricePlan)};
    {
        std::lock_guard lock(pendingMutex);
        pending = {state.currentGamePath, state.priceZipPath, state.priceMd5};
    }
    HWND window = state.mainWindow;
    UINT done = RegisterWindowMessageA(msg::kPriceDone);
    unsigned long started = startWorker([job, window, done] {
        PriceReporter reporter;
        reporter.failed = [&](PriceFailure failure) { PostMessageA(window, job.progressMessage, kDownloadFailed, failure); };
        reporter.archiveWritten = [&] { SendMessageA(window, done, 0, 0); };
        priceFetchWorker(job, reporter);
        refreshRunning = false;
    });
    if (!started) {
        refreshRunning = false;
        return PriceRefreshStart::Busy;
    }
    return PriceRefreshStart::Started;
}

bool priceRefreshRunning() { return refreshRunning; }

bool installPendingPriceArchive() {
    PendingInstall install;
    {
        std::lock_guard lock(pendingMutex);
        install = pending;
    }
    return installPriceArchive(install.gamePath, install.priceZipPath, install.priceMd5);
}

PriceProgressView priceProgressView(WPARAM code, LPARAM value) {
    PriceProgressView view;
    switch (code) {
    case kDownloadStarted: view = {true, 0, 1, "开始更新价格数据……", false}; break;
    case kDownloadPercent: {
        int percent = value < 0 ? 0 : value > 100 ? 100 : int(value);
        view = {true, percent, 5, "价格数据 ", false};
        break;
    }
    case kDownloadFinished: view = {true, 100, 1, "下载更新完成！", true}; break;
    case kDownloadFailed: view = {true, 0, 1, "更新价格数据失败！", false}; break;
    default: break;
    }
    return view;
}

ExtractResult extractZipArchive(const std::string& archivePath, const std::string& targetFolder) {
    ExtractResult result;
    if (!startsWithZipSignature(archivePath)) return result;
    ZipArchive zip(unzOpen64(archivePath.c_str()));
    if (!zip) return result;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK || global.number_entry > kMaxMembers) return result;
    if (!makeFolders(targetFolder)) return result;

    unsigned long long totalBytes = 0;
    bool readAll = true;
    int status = unzGoToFirstFile(zip.get());
    for (unsigned long long index = 0; index < global.number_entry && status == UNZ_OK; ++index) {
        unz_file_info64 info{};
        char name[kMaxNameBytes + 1] = {};
        if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename > kMaxNameBytes) {
            ++result.failed;
        } else {
            std::string ansiName = memberNameAsAnsi(std::string(name, info.size_filename), info.flag & kUtf8NameFlag);
            bool folder = !ansiName.empty() && (ansiName.back() == '/' || lastCharacterIsBackslash(ansiName));
            std::string target = ansiName.empty() ? std::string() : pathBelow(targetFolder, ansiName, folder);
            if (target.empty()) {
                logLine("PriceUpdate,unsafe member skipped");
                ++result.failed;
            } else if (folder) {
                if (!makeFolders(target)) ++result.failed;
            } else if (writeCurrentMember(zip.get(), info, target, totalBytes)) {
                ++result.written;
            } else {
                ++result.failed;
            }
        }
        status = unzGoToNextFile(zip.get());
    }
    if (status != UNZ_OK && status != UNZ_END_OF_LIST_OF_FILE) readAll = false;
    result.ok = readAll && result.failed == 0;
    return result;
}

bool installPriceArchive(const std::string& gamePath, const std::string& priceZipPath, const std::string& priceMd5) {
    std::string plugin = auctionPluginFolder(gamePath);
    if (gamePath.empty() || !isFolder(plugin)) return false;
    ExtractResult result = extractZipArchive(priceZipPath, plugin + "Data\\");
    if (!result.ok) {
        logLine("PriceUpdate,extract failed:" + std::to_string(result.failed));
        return false;
    }
    DeleteFileA(priceZipPath.c_str());
    writeSetting(setting::priceMd5.name, priceMd5);
    return true;
}
