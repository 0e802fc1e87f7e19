#include "ui/CommonControls.h"

bool startCommonControls(const INITCOMMONCONTROLSEX& controls) {
    using Start = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    // Loaded once and kept: the controls' classes live in it.
    static HMODULE library = LoadLibraryA("comctl32.dll");
    static auto start =
        library ? reinterpret_cast<Start>(reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")))
                : nullptr;
    return start && start(&controls);
}
