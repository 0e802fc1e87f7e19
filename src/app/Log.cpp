#include "app/Log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

namespace {
std::mutex sinkMutex;
LogSink sink;
}  // namespace

std::string timeText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[16];
    std::snprintf(text, sizeof text, "%d:%d:%d", now.wHour, now.wMinute, now.wSecond);
    return text;
}

void logLine(const std::string& text) {
    std::string line = "Vandra:" + text + " - " + timeText();
    OutputDebugStringA(line.c_str());
    std::lock_guard lock(sinkMutex);
    if (sink) sink(line);
}

void setLogSink(LogSink newSink) {
    std::lock_guard lock(sinkMutex);
    sink = std::move(newSink);
}
