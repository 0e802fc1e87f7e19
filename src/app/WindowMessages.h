#pragma once
// Names of the registered window messages by which workers and other instances
// report to windows. A name registered twice yields the same number, so the
// receiving window decides by its own identity.
#include <windows.h>

#include <string>

namespace msg {
inline constexpr char kExit[] = "TQ_VANDRA_EXIT";
inline constexpr char kUserCheck[] = "Vandra_User_Check";
inline constexpr char kGotoLog[] = "Vandra_GotoLog";
inline constexpr char kUpdate[] = "Vandra_Update";
inline constexpr char kPricePlan[] = "Vandra_DownLoadPriceDatePlan";
inline constexpr char kPriceDone[] = "Vandra_DownLoadPriceDateDone";
inline constexpr char kInitializeDone[] = "Vandra_Initialize_Done";
inline constexpr char kLogin[] = "Vandra_Login";
inline constexpr char kGetUiConfig[] = "Vandra_Get_UIConfig";
inline constexpr char kUpConfigFile[] = "VANDra_Up_ConfigFile";
inline constexpr char kDownConfigList[] = "VANDra_Down_ConfigList";
inline constexpr char kDelConfigFile[] = "VANDra_Del_ConfigFile";
inline constexpr char kDownConfigFile[] = "VANDra_Down_ConfigFile";
}  // namespace msg

// Window class of the main window; other instances are found by it.
inline constexpr char kMainWindowClass[] = "ScWindow_Vandra";

// The six messages of the main window, registered by its creation handler.
struct MainWindowMessages {
    UINT exit = 0, update = 0, userCheck = 0, gotoLog = 0, pricePlan = 0, priceDone = 0;
};

// How long a start waits for one other instance: longer than that instance's
// own bounded shutdown (its workers' grace), short enough not to stall the start.
inline constexpr UINT kNotifyTimeoutMs = 4000;

// Sends message to every other top-level window of class "ScWindow_Vandra",
// waiting at most kNotifyTimeoutMs for each and not at all for a hung one;
// returns how many windows handled it.
int notifyOtherInstances(UINT message, WPARAM wParam, LPARAM lParam);

// Registers the main window's six messages (the same numbers in every window)
// and keeps them for mainWindowMessages().
MainWindowMessages registerMainWindowMessages();
const MainWindowMessages& mainWindowMessages();

// The announced version, read as a decimal number, exceeds this program's by more than 1e-7.
bool serverVersionIsNewer(const std::string& serverVersion);
