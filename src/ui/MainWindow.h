#pragma once
// The main window: class "ScWindow_Vandra", 620 x 540 at 100 % (every size and
// place scaled to the DPI of its screen, laid out again when it moves to a
// screen of another scale), shaped by its background picture, with its own
// title, menus, picture buttons, progress strip, tray icon and timers. Created
// hidden; its creation runs the start-up sequence.
#include "ui/AccountDialogParts.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

HWND createMainWindow(HINSTANCE instance);

// Steps of the start-up sequence that concern the window's look. The controls
// (background, menus, buttons, browser pane, selectors) are made once, after
// the window itself: the splash can show first.
void buildMainWindowControls(HWND window);
void shapeMainWindow(HWND window);
void setUpProgressStrip(HWND window);
void openHomePage();
// Makes the browser control once the shown window has been drawn, then opens
// the page asked for meanwhile (the home page when none was).
void startBrowserOnceDrawn(HWND window);
// Starts decoding the pictures for dpi on a thread of their own, so that the
// window's other parts are made meanwhile (buildMainWindowControls does).
void preloadMainWindowPictures(int dpi);
void attachStartupTooltips(HWND window);

// Caption of the title label.
void setMainTitleCaption(const std::string& caption);
std::string mainTitleCaption();

// The main window's part of a confirmed login, and of a logout.
void showLoggedIn(const std::string& userName);
void showLoggedOut();
// Forgets the key and shows the logged-out state; asks first when ask is set
// (the login button), not from the menu. prompt answers in place of the
// system's message boxes.
void logOut(bool ask, const MessagePrompt& prompt = {});

// One-click update reports ("Vandra_Update") and the update log page ("Vandra_GotoLog").
LRESULT onQuickUpdateReport(WPARAM code, LPARAM value);
void showUpdateLog();
// Price refresh reports ("Vandra_DownLoadPriceDatePlan") and the written archive ("Vandra_DownLoadPriceDateDone").
void onPriceProgress(WPARAM code, LPARAM value);
void onPriceDownloaded();
// The click on the one-click update button (also the start-up's automatic update).
void onQuickUpdateClicked();
// The window's part of a one-click update that started (the button is its
// stop, the launch disabled); launchAfter: the game may be launched after it
// (the setting), not after a run asked for without the player.
void showQuickUpdateStarted(bool launchAfter, std::shared_ptr<std::atomic<bool>> stop);
// Updates waiting: the count on the progress strip, and in the tray balloon
// while the window is hidden there; nothing once an update ran or while one runs.
void showUpdatesWaiting(int count);
// "恢复上次更新前的插件…": asks, restores the last update's run and shows the
// result on the progress strip. prompt answers in place of the system's boxes.
void onRestoreMenuItem(const MessagePrompt& prompt = {});
// "查看上次更新结果…": the window "更新结果" over the main window, modal.
void showUpdateResults();
// A click on the progress strip: the same window, once a one-click update
// ended since the start (never while one runs); the strip's text stays.
void onProgressStripClicked();
// The 文件(&F) menu, for tests that look at its items' state.
HMENU mainFileMenu();

// Selections the settings and the environment reading work with.
void selectEditionItem(int item);
int selectedEditionItem();
void setTreasureChecked(bool checked);

// Control ids, for tests that drive the window.
enum MainControl : int {
    kTitleLabel = 1001,
    kMinimiseButton,
    kCloseButton,
    kFileMenuLabel,
    kSettingsMenuLabel,
    kHelpMenuLabel,
    kLoginButton,
    kLoginLabel,
    kUploadButton,
    kUploadLabel,
    kDownloadButton,
    kDownloadLabel,
    kPluginsButton,
    kPluginsLabel,
    kLogButton,
    kLogLabel,
    kZephButton,
    kZephLabel,
    kPluginSiteButton,
    kPluginSiteLabel,
    kDatabaseButton,
    kDatabaseLabel,
    kBrowserPane,
    kQuickUpdateButton,
    kProgressLabel,
    kLaunchButton,
    kEditionCombo,
    kTreasureCheck,
    kTreasureLabel,
};

// Menu item ids.
enum MainMenuItem : int {
    kMenuLogin = 2001,
    kMenuLogout,
    kMenuUpload,
    kMenuDownload,
    kMenuExit,
    kMenuZone,
    kMenuForum,
    kMenuPluginPage,
    kMenuAbout,
    kMenuShowWindow,
    kMenuLaunchGame,
    kMenuSettings,
    kMenuTrayExit,
    kMenuRestore,
    kMenuResults,
};

HWND mainControl(MainControl id);
// The progress strip's current text and position, as shown.
std::string progressText();
int progressPosition();

// The registered messages' procedure, hooked in front of the window's own.
LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Ends the running one-click update's transfers at once (the program's exit).
void stopQuickUpdate();
