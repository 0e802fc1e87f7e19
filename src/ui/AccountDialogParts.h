#pragma once
// What the three account windows share: message boxes that tests can answer,
// the hand-over of worker results, and list view rows.
#include "app/AppState.h"
#include "ui/CommonControls.h"

#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Shows a message box and returns the button pressed (IDOK, IDCANCEL, ...).
using MessagePrompt = std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT flags)>;

inline int showMessage(const MessagePrompt& prompt, HWND owner, const std::string& text, const std::string& caption,
                       UINT flags) {
    if (prompt) return prompt(owner, text, caption, flags);
    // A box without a caption of its own is captioned "信息：".
    return MessageBoxA(owner, text.c_str(), caption.empty() ? "信息：" : caption.c_str(), flags | MB_TASKMODAL);
}

// Results a worker leaves for its window, taken in the order they came. Shared
// by both, so a worker that outlives its window writes into something that exists.
template <class T>
class Mailbox {
public:
    void put(T value) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(value));
    }
    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }

private:
    std::mutex mutex_;
    std::deque<T> items_;
};

namespace dialog_parts {

using ::removeEdge;

inline std::string text(HWND control) {
    int length = GetWindowTextLengthA(control);
    std::string value(size_t(length) + 1, '\0');
    value.resize(size_t(GetWindowTextA(control, value.data(), length + 1)));
    return value;
}

// Appends a row: the first text in the item, the others in columns 1 on.
inline void addRow(HWND list, LPARAM value, std::initializer_list<std::string> texts) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    item.lParam = value;
    auto text = texts.begin();
    item.pszText = const_cast<char*>(text->c_str());
    int row = int(SendMessageA(list, LVM_INSERTITEMA, 0, LPARAM(&item)));
    for (int column = 1; ++text != texts.end(); ++column) {
        LVITEMA cell{};
        cell.iSubItem = column;
        cell.pszText = const_cast<char*>(text->c_str());
        SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(row), LPARAM(&cell));
    }
}

inline void setCell(HWND list, int row, int column, const std::string& value) {
    LVITEMA cell{};
    cell.iSubItem = column;
    cell.pszText = const_cast<char*>(value.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(row), LPARAM(&cell));
}

inline std::string cell(HWND list, int row, int column) {
    char buffer[512] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(row), LPARAM(&item));
    return buffer;
}

inline int selectedRow(HWND list) { return int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

inline LPARAM rowValue(HWND list, int row) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    SendMessageA(list, LVM_GETITEMA, 0, LPARAM(&item));
    return item.lParam;
}

}  // namespace dialog_parts
