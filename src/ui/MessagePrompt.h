#pragma once
// Message boxes that tests can answer: every window that asks or tells takes
// a prompt, and the system's box stands in when it is empty.
#include <windows.h>

#include <functional>
#include <string>

// Shows a message box and returns the button pressed (IDOK, IDCANCEL, ...).
using MessagePrompt = std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT flags)>;

inline int showMessage(const MessagePrompt& prompt, HWND owner, const std::string& text, const std::string& caption,
                       UINT flags) {
    if (prompt) return prompt(owner, text, caption, flags);
    // A box without a caption of its own is captioned "信息：".
    return MessageBoxA(owner, text.c_str(), caption.empty() ? "信息：" : caption.c_str(), flags | MB_TASKMODAL);
}
