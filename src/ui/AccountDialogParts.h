#pragma once
// What the three account windows share: the hand-over of worker results and
// list view rows (their message boxes are ui/MessagePrompt.h).
#include "app/AppState.h"
#include "ui/CommonControls.h"
#include "ui/MessagePrompt.h"

#include <windows.h>
#include <commctrl.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
