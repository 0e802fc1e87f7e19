#include "app/WindowMessages.h"

#include "app/AppState.h"
#include "common/Text.h"

namespace {
MainWindowMessages messages;
}  // namespace

MainWindowMessages registerMainWindowMessages() {
    MainWindowMessages m;
    m.exit = RegisterWindowMessageA(msg::kExit);
    m.update = RegisterWindowMessageA(msg::kUpdate);
    m.userCheck = RegisterWindowMessageA(msg::kUserCheck);
    m.gotoLog = RegisterWindowMessageA(msg::kGotoLog);
    m.pricePlan = RegisterWindowMessageA(msg::kPricePlan);
    m.priceDone = RegisterWindowMessageA(msg::kPriceDone);
    messages = m;
    return m;
}

const MainWindowMessages& mainWindowMessages() { return messages; }

bool serverVersionIsNewer(const std::string& serverVersion) {
    return leadingNumber(serverVersion) - PROGRAM_VERSION > 0.0000001;
}

int notifyOtherInstances(UINT message, WPARAM wParam, LPARAM lParam) {
    int count = 0;
    HWND previous = nullptr;
    for (;;) {
        HWND found = FindWindowExA(nullptr, previous, kMainWindowClass, nullptr);
        if (!found) return count;
        // A hung or dying instance must not hold this start: it is skipped.
        DWORD_PTR ignored = 0;
        if (found != appState().mainWindow &&
            SendMessageTimeoutA(found, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG, kNotifyTimeoutMs,
                                &ignored))
            ++count;
        previous = found;
    }
}
