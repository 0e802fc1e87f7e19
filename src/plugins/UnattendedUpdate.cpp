#include "plugins/UnattendedUpdate.h"

#include "common/FileIo.h"
#include "plugins/PluginManifest.h"
#include "plugins/UpdateResult.h"

#include <cstdio>

int unattendedExitCode(const QuickUpdateResult& result) {
    // A manifest that did not come compared nothing: the folder may be anything.
    if (!result.manifestLoaded) return kUnattendedNotStarted;
    return result.failed > 0 || result.connectFailed ? kUnattendedFilesFailed : kUnattendedCurrent;
}

std::string quickUpdateStartText(QuickUpdateStart start) {
    switch (start) {
    case QuickUpdateStart::Started: return {};
    case QuickUpdateStart::NoGameFolder: return "没有找到游戏目录（JX3Client.exe）！";
    case QuickUpdateStart::CannotWrite: return "游戏目录无法写入！";
    case QuickUpdateStart::Busy: return "插件正在下载中，请稍候再试。";
    }
    return {};
}

void UnattendedReporter::started() {
    if (inner_) inner_->started();
}

void UnattendedReporter::manifestFailed() {
    if (inner_) inner_->manifestFailed();
    end({kUnattendedNotStarted, "获取插件信息失败！", {}});
}

UnknownPluginsOutcome UnattendedReporter::askAboutUnknown(const std::string&, const PluginList&) {
    return {};  // nobody is there to answer: they stay where they are
}

void UnattendedReporter::comparing() {
    if (inner_) inner_->comparing();
}

void UnattendedReporter::downloadsBegin(int fileCount) {
    if (inner_) inner_->downloadsBegin(fileCount);
}

void UnattendedReporter::fileStarting(const std::string& pluginName, int finished, int count) {
    if (inner_) inner_->fileStarting(pluginName, finished, count);
}

void UnattendedReporter::fileFinished(const DownloadItem& item, FetchOutcome outcome, int finished, int count) {
    if (!fileIsCurrent(outcome)) {
        std::lock_guard lock(mutex_);
        failed_.push_back({item.localPath, outcome});
    }
    if (inner_) inner_->fileFinished(item, outcome, finished, count);
}

void UnattendedReporter::finished(const QuickUpdateResult& result) {
    if (inner_) inner_->finished(result);
    UnattendedOutcome outcome{unattendedExitCode(result), quickUpdateResultText(result), {}};
    {
        std::lock_guard lock(mutex_);
        outcome.failedFiles = failed_;
    }
    end(std::move(outcome));
}

void UnattendedReporter::end(UnattendedOutcome outcome) {
    if (EndHandler handler = std::exchange(onEnd_, nullptr)) handler(outcome);
}

namespace {

const char* editionText(int edition) {
    static const char* const names[] = {"金山体验版", "金山正式版", "盛大版"};
    return edition >= 0 && edition < 3 ? names[edition] : "";
}

}  // namespace

std::string unattendedReportText(const UnattendedOutcome& outcome, int edition, const std::string& gameFolder,
                                 const SYSTEMTIME& when) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", when.wYear, when.wMonth, when.wDay, when.wHour,
                   when.wMinute, when.wSecond);
    std::string text = std::string("玄枢匣自动更新 ") + stamp + "\r\n";
    text += std::string("游戏版本：") + editionText(edition) + "\r\n";
    text += "游戏目录：" + gameFolder + "\r\n";
    text += "结果：" + outcome.summary + "\r\n";
    text += "退出代码：" + std::to_string(outcome.exitCode) + "\r\n";
    if (outcome.failedFiles.empty()) return text;
    text += "下载失败的文件：\r\n";
    const std::string base = gameFolder.empty() ? std::string() : interfaceFolderOf(gameFolder);
    for (const ReportedFailure& file : outcome.failedFiles) {
        std::string name = file.localPath;
        if (!base.empty() && name.size() > base.size() && equalsNoCase(name.substr(0, base.size()), base))
            name = name.substr(base.size());
        text += name + "（" + fetchOutcomeText(file.outcome) + "）\r\n";
    }
    return text;
}

bool writeUnattendedReport(const std::string& dataFolder, const std::string& text) {
    return !dataFolder.empty() && replaceFileContent(dataFolder + kUnattendedReportName, text);
}
