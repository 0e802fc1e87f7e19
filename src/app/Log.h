#pragma once
// The diagnostic log: one line per call to the debugger output, never to a file.
#include <functional>
#include <string>

// "H:M:S" of the local time, without leading zeros.
std::string timeText();
// Sends "Vandra:" + text + " - " + timeText() to OutputDebugStringA.
void logLine(const std::string& text);

// Tests watch the log through a sink; the real output still happens.
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink sink);
