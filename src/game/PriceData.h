#pragma once
// Auction price data of the Vuri_AuctionTip plug-in: the server announces the
// MD5 of its current archive; when it differs from the one installed last, the
// archive is fetched on a worker, checked against the digest, written through
// a temporary file and unpacked into the plug-in's "Data" folder on the
// window thread. "PriceMD5" changes only after every member was unpacked, so
// any failure leaves the data due for the next refresh.
#include "common/FolderAccess.h"
#include "common/Text.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// currentGamePath + "interface\Vuri_AuctionTip\".
std::string auctionPluginFolder(const std::string& gamePath);

enum class PriceCheck { Due, PluginMissing, NoDigest, Current };
// Whether new data is due: the plug-in folder exists, the announced digest has
// 32 characters and differs from the stored one (trimmed, any letter case).
PriceCheck checkPriceDue(const std::string& gamePath, const std::string& announcedMd5, const std::string& storedMd5);

// What the worker needs, copied before it starts.
struct PriceJob {
    std::vector<std::string> priceInfo;  // base addresses of the price service
    std::string priceMd5;                // announced digest, lower case
    std::string priceZipPath;            // where the archive is written
    HWND progressWindow = nullptr;       // receives the download codes
    UINT progressMessage = 0;
};

// Failures after a download that the download codes do not tell (lParam of code 64).
enum PriceFailure : LPARAM {
    kPriceDigestMismatch = 4,
    kPriceWriteFailed = 5,
    kPriceExtractFailed = 6,
    kPriceWorkerFailed = 7  // an exception, memory running out
};

// The archive of the whole auction's prices is a few MiB: a reply larger than
// this is not one, and its download stops there.
inline constexpr size_t kMaxPriceArchiveBytes = size_t(64) << 20;

struct PriceReporter {
    std::function<void(PriceFailure)> failed;
    // The archive is written; returns when it has been handled (unpacked).
    std::function<void()> archiveWritten;
};

// The worker's body, run on the calling thread: download with progress,
// digest check, archive written through a temporary file beside it. Every
// failure is reported (download failures by the download codes); nothing is thrown.
void priceFetchWorker(const PriceJob& job, const PriceReporter& reporter);

// The plug-in's folder or its "Data" folder when one cannot be written.
UnwritableFolder unwritablePriceFolder(const std::string& gamePath);

// CannotWrite: new data is due but unwritablePriceFolder names a folder; nothing is fetched.
enum class PriceRefreshStart { Started, PluginMissing, NoDigest, Current, CannotWrite, Busy };
// Checks the application state and the settings and, when new data is due and
// no refresh runs, starts the worker on its own thread; it reports to the main
// window with "Vandra_DownLoadPriceDatePlan" and "Vandra_DownLoadPriceDateDone".
PriceRefreshStart refreshPriceData();
// True while a started refresh has not ended (tests wait for it).
bool priceRefreshRunning();

// What the main window's progress strip shows for a download code.
struct PriceProgressView {
    bool shown = false;  // false: the code is ignored
    int position = 0;
    int textStyle = 1;   // CrystalTextStyle
    std::string text;
    bool textFirst = false;  // set the text before the position
};
PriceProgressView priceProgressView(WPARAM code, LPARAM value);

// Result of unpacking an archive.
struct ExtractResult {
    bool ok = false;          // the archive was read and every member written
    int written = 0;          // files written
    int failed = 0;           // members skipped or not written
};
// Unpacks a ZIP archive below targetFolder (ending with "\"). Names are UTF-8
// when the archive's flag says so, else GBK; a name that would leave the folder
// is skipped and counted; every file goes through a temporary file and a
// rename, a read-only file is overwritten.
ExtractResult extractZipArchive(const std::string& archivePath, const std::string& targetFolder);

// The window thread's handling of a written archive: unpack into the plug-in's
// "Data" folder; on success delete the archive and store "PriceMD5".
bool installPriceArchive(const std::string& gamePath, const std::string& priceZipPath, const std::string& priceMd5);
// The same for the refresh that refreshPriceData started, with the values it started with.
bool installPendingPriceArchive();
