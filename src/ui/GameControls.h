#pragma once
// The main window's game controls on the game logic: the edition selector
// 组合框_游戏版本, the launch button 启动游戏按钮, the helper check box
// 选择框_寻宝增强 with its label, and the package check timer 时钟_PAK检查.
#include "app/Environment.h"

#include <windows.h>

#include <functional>

inline constexpr UINT_PTR kPakCheckTimer = 4;

struct GameControlsHost {
    HWND window = nullptr;
    HWND editionCombo = nullptr;
    HWND helperCheck = nullptr;
    std::function<void()> openSettings;
    std::function<void()> hideToTray;
    // The launch's wait; tests shorten it.
    unsigned launchWaitMs = 5000;
};

// Keeps the host and starts 时钟_PAK检查 (every 5000 ms from the window's creation).
void attachGameControls(const GameControlsHost& host);

void onEditionSelected();
void onHelperBoxClicked();
void onHelperLabelReleased();
// The launch button, and the end of a one-click update when ifAutorunGame is on.
void onLaunchClicked();
// The price refresh; a price folder that cannot be written is named first,
// with the offer to open it.
void startPriceRefresh();
void onPakCheckTick();

// Every step of the environment reading that the main window and the
// subsystems provide, in the real program's order.
EnvironmentSteps mainWindowEnvironmentSteps();
