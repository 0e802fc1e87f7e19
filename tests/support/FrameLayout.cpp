#include "support/FrameLayout.h"

#include "support/WindowQueries.h"
#include "ui/WindowFrame.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

int fontHeight(HWND control) {
    LOGFONTA face{};
    auto font = HFONT(SendMessageA(control, WM_GETFONT, 0, 0));
    return font && GetObjectA(font, sizeof face, &face) ? std::abs(face.lfHeight) : 0;
}

// The room a control's own text needs, measured with the control's font.
SIZE textNeeds(HWND control, const std::string& text, UINT format, int width) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(control, WM_GETFONT, 0, 0)));
    RECT room{0, 0, width, 0};
    DrawTextA(dc, text.c_str(), int(text.size()), &room, format | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return {room.right, room.bottom};
}

// How much wider than its scaled place a label may be: what its text needs
// beyond it, for a text that fits at 100 % (measured in the 100 % font).
double labelSlack(HWND control, const ControlLayout& c, int dpi) {
    if (std::string(c.className) != "STATIC" || (c.style & SS_TYPEMASK) != SS_LEFT || !*c.text) return 0;
    UINT format = c.style & SS_NOPREFIX ? DT_NOPREFIX : 0;
    HDC dc = GetDC(control);
    RECT at100{}, here{};
    HGDIOBJ old = SelectObject(dc, programFont(kBaseDpi));
    DrawTextA(dc, c.text, -1, &at100, format | DT_CALCRECT);
    SelectObject(dc, programFont(dpi));
    DrawTextA(dc, c.text, -1, &here, format | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return at100.right <= c.width ? std::max(0.0, here.right - c.width * dpi / 96.0) : 0;
}

// Every table control at its place x the scale (within a pixel), in the
// program's font at that scale, and its fixed text not clipped.
}  // namespace

void expectLaidOutAt(HWND window, int dpi) {
    const FrameWindow* frame = frameOf(window);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->dpi, dpi);
    const WindowLayout& layout = *frame->layout;
    RECT client{}, outer{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    int width = layout.outerWidth ? outer.right - outer.left : client.right;
    int height = layout.outerHeight ? outer.bottom - outer.top : client.bottom;
    EXPECT_NEAR(width, layout.clientWidth * dpi / 96.0, 1.0);
    EXPECT_NEAR(height, frame->height * dpi / 96.0, 1.0);
    HWND child = GetWindow(window, GW_CHILD);
    for (const ControlLayout& c : layout.controls) {
        HWND control = c.id ? GetDlgItem(window, c.id) : child;
        ASSERT_TRUE(control) << c.text;
        child = GetWindow(control, GW_HWNDNEXT);
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + c.text);
        RECT place = placeOf(control);
        EXPECT_NEAR(place.left, c.x * dpi / 96.0, 1.0);
        EXPECT_NEAR(place.top, c.y * dpi / 96.0, 1.0);
        // An etched line is as long as the platform draws it.
        bool line = std::string(c.className) == "STATIC" && (c.style & SS_TYPEMASK) == SS_ETCHEDHORZ;
        // A label may be wider than its place by what its glyphs round up to.
        double wanted = c.width * dpi / 96.0, slack = labelSlack(control, c, dpi);
        if (!line) EXPECT_TRUE(place.right - place.left >= wanted - 1 && place.right - place.left <= wanted + slack + 1)
            << place.right - place.left << " for " << wanted;
        // A closed combo box takes the height of its font; the table's is its list's.
        const bool combo = std::string(c.className) == "COMBOBOX";
        if (!line && !combo) EXPECT_NEAR(place.bottom - place.top, c.height * dpi / 96.0, 1.0);
        std::string text = c.text;
        // Icons and etched lines have no text and take no font.
        if (!text.empty() || std::string(c.className) != "STATIC")
            EXPECT_EQ(fontHeight(control), scaled(kProgramFontHeight, dpi));
        if (text.empty() || classOf(control) != (std::string(c.className) == "STATIC" ? "Static" : "Button")) continue;
        int room = place.right - place.left, tall = place.bottom - place.top;
        DWORD kind = c.style & (std::string(c.className) == "STATIC" ? SS_TYPEMASK : BS_TYPEMASK);
        bool label = std::string(c.className) == "STATIC";
        // A check box's or radio button's text starts after its box; a group's after a margin.
        bool boxed = !label && (kind == BS_AUTOCHECKBOX || kind == BS_AUTORADIOBUTTON || kind == BS_GROUPBOX);
        if (boxed) room -= scaled(16, dpi);
        SIZE needs = textNeeds(control, text, label ? DT_WORDBREAK | (c.style & SS_NOPREFIX ? DT_NOPREFIX : 0)
                                                    : DT_SINGLELINE, room);
        EXPECT_LE(needs.cx, room) << "clipped: " << text;
        if (label) EXPECT_LE(needs.cy, tall) << "cut off below: " << text;
    }
}

namespace {

// The widths of the columns of the window's list views, added up.
int columnWidths(HWND window) {
    int total = 0;
    for (HWND child : childWindows(window)) {
        if (classOf(child) != WC_LISTVIEWA) continue;
        HWND header = HWND(SendMessageA(child, LVM_GETHEADER, 0, 0));
        int columns = int(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < columns; ++i) total += int(SendMessageA(child, LVM_GETCOLUMNWIDTH, WPARAM(i), 0));
    }
    return total;
}

}  // namespace

void expectFollowsChangesOfScale(HWND window, const std::function<void(int dpi)>& alsoAt) {
    int from = frameOf(window)->dpi, start = from;
    int startColumns = columnWidths(window);
    for (int dpi : {144, 192, 120, 168, from}) {
        SCOPED_TRACE(dpi);
        RECT now{};
        GetWindowRect(window, &now);
        RECT suggested{now.left + 10, now.top + 20, now.left + 10 + MulDiv(now.right - now.left, dpi, from),
                       now.top + 20 + MulDiv(now.bottom - now.top, dpi, from)};
        SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), LPARAM(&suggested));
        expectLaidOutAt(window, dpi);
        RECT after{};
        GetWindowRect(window, &after);
        EXPECT_EQ(after.left, suggested.left);
        EXPECT_EQ(after.top, suggested.top);
        // The list's columns widen with the rest (a pixel of rounding per column and step).
        EXPECT_NEAR(columnWidths(window), startColumns * dpi / double(start), 10.0);
        if (alsoAt) alsoAt(dpi);
        from = dpi;
    }
}
