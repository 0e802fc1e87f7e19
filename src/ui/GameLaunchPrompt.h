#pragma once
// The message boxes of a launch: the outdated-client warning, whose OK button
// reads "升级客户端", and the failed start.
#include <windows.h>

#include <string>

// Shows "升级提示" task-modal over owner and returns when it is closed.
void showOutdatedClientWarning(HWND owner);
void showStartFailure(HWND owner, const std::string& text);

inline constexpr char kOutdatedWarningCaption[] = "升级提示";
inline constexpr char kUpgradeButtonText[] = "升级客户端";
