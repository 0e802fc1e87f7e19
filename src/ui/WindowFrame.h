#pragma once
// How every dialog window of the program is made: its class, its creation
// centred over the owner, a client area of exactly the layout's size, the
// controls of its table with the program's font, the owner disabled while it
// is modal, and all of it at the display scale of the window's monitor (again
// when it is moved to a monitor of another scale). A window's own file keeps
// its table, its texts and its handlers.
#include "ui/DisplayScale.h"

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// One control of a window's table. Place and size at 96 DPI, in the client area.
struct ControlLayout {
    const char* className;
    // WS_CHILD | WS_VISIBLE are added; edits and list views get a sunken edge,
    // and a STATIC of SS_ICON shows the system's information icon.
    DWORD style;
    int x, y, width, height;
    const char* text;
    int id;
};

// A window's own message handler: the result when it handled the message,
// nothing to leave it to the frame (face-coloured controls, the DPI change,
// the default handling).
using FrameProcedure = std::optional<LRESULT> (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct WindowLayout {
    const char* className;
    const char* title;
    int clientWidth, clientHeight;  // at 96 DPI
    FrameProcedure procedure;
    std::span<const ControlLayout> controls;
    bool outerWidth = false, outerHeight = false;  // the size is the whole window's, frame included
    DWORD extraStyle = 0;                          // besides WS_POPUP | WS_CAPTION | WS_SYSMENU
};

// What the frame keeps of every window. A window's own data derives from it;
// the window owns it from its creation and frees it when destroyed.
struct FrameWindow {
    virtual ~FrameWindow() = default;
    HWND owner = nullptr;
    bool reenableOwner = false;  // the owner was enabled when the window went modal
    int dpi = kBaseDpi;
    const WindowLayout* layout = nullptr;
    int height = 0;  // at 96 DPI: the layout's, until setFrameHeight
    // Per list view, the widths at 96 DPI of the columns addFrameColumn added:
    // each change of scale starts from them, so that rounding never adds up.
    std::map<HWND, std::vector<int>> columnWidths;
};

FrameWindow* frameOf(HWND window);
template <class Data>
Data* frameData(HWND window) {
    return static_cast<Data*>(frameOf(window));
}

// Registers the class (again is harmless), creates the window hidden, centred
// over owner (over the screen without one), and makes its table's controls
// before the window's own WM_CREATE sees them. Null, and data freed, on failure.
HWND createFrameWindow(const WindowLayout& layout, HWND owner, std::unique_ptr<FrameWindow> data);

// Disables the owner (when it was enabled), shows the window with the focus on
// focus and runs its message loop until the window is gone.
void runFrameModal(HWND window, HWND focus);

// The two steps every dialog window repeats. createDialogWindow starts the
// common control classes its table needs (commonControls, 0 for none) before
// createFrameWindow, and logs failureLog when the window cannot be made.
HWND createDialogWindow(const WindowLayout& layout, HWND owner, std::unique_ptr<FrameWindow> data,
                        DWORD commonControls, const char* failureLog);
// runFrameModal with the focus on the control focusId (0: the window itself);
// nothing without a window.
void runDialogWindow(HWND window, int focusId);

// Enables the owner again, once; before a window closes, so that activation
// returns to the owner. The frame does it again on WM_DESTROY.
void releaseFrameOwner(HWND window);

// The window's scale, and a length or place at 96 DPI at that scale.
int frameDpi(HWND window);
int frameScaled(HWND window, int value);
void placeControl(HWND window, int id, int x, int y, int width, int height);

// Changes the window's height (at 96 DPI, as in the layout); the width stays.
void setFrameHeight(HWND window, int height);

// Adds a column of width at 96 DPI to a list view of the window, at its scale;
// a change of scale widens the columns with the rest, each from its width at
// 96 DPI unless the user has resized it.
void addFrameColumn(HWND window, HWND list, int index, const char* title, int width, int format = LVCFMT_LEFT);
