// Plays the user of a running program for the self-update end-to-end test
// (self-update.sh), from a process of its own, and reads what that test
// checks. Each command prints what it saw as "key: value" lines and exits 0
// when it saw what it waited for; every wait is bounded.
//
//   answer-update MS [GOFILE]   the update question: Yes; then the upgrade
//                               window's verdict, and its button (after GOFILE
//                               exists, when given)
//   main-window MS [NOTPID]     the shown main window (of another process than
//                               NOTPID): the version its title reports, its
//                               program file and that file's version
//   file-version PATH           the version resource of a file
//   wait-exit PID MS            waits for a process to end, ends it after MS
//   end-programs FOLDER         ends every process running a file below FOLDER
//   trust-root DER | untrust-root DER      the current user's "Root" store
//   forget-install SAVE | restore-install SAVE
//                               the program's registered installation, kept
//                               in SAVE meanwhile
#include "app/WindowMessages.h"
#include "support/WindowQueries.h"
#include "ui/MainWindow.h"
#include "ui/OnlineUpgradeWindow.h"

#include <windows.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr char kQuestionCaption[] = "提示";
constexpr char kQuestion[] = "发现有新版本！是否立即启动更新？";
constexpr char kUpgradeTitle[] = "玄枢匣在线升级";
constexpr char kFinishCaption[] = "完成(&E)";
constexpr char kRejectedText[] = "更新文件校验失败！";
constexpr char kWriteFailedText[] = "更新文件写入失败！";
constexpr char kFailureCaption[] = "信息：";
constexpr char kFailurePrefix[] = "更新下载失败";
constexpr char kTitlePrefix[] = "岚启玄枢匣 V";
constexpr char kInstallKey[] = "SOFTWARE\\Dravik\\Vandra";

using Deadline = ULONGLONG;
Deadline deadlineIn(const char* milliseconds) { return GetTickCount64() + std::strtoul(milliseconds, nullptr, 10); }

// Polls until found (non-null) or the deadline.
template <class Find>
auto waitFor(Deadline deadline, Find find) -> decltype(find()) {
    for (;;) {
        if (auto found = find()) return found;
        if (GetTickCount64() >= deadline) return {};
        Sleep(100);
    }
}

// A stdcall callback: a lambda would not convert for 32-bit builds.
BOOL CALLBACK collectWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> topLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// A message box by its caption and the start of its text.
HWND findBox(const char* caption, const std::string& textStart) {
    for (HWND window : topLevelWindows()) {
        if (classOf(window) != "#32770" || windowTextOf(window) != caption) continue;
        for (HWND child : childWindows(window))
            if (windowTextOf(child).rfind(textStart, 0) == 0) return window;
    }
    return nullptr;
}

void pressButton(HWND window, int id) {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

DWORD processOf(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

std::string processImage(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    char path[MAX_PATH * 2] = {};
    DWORD size = sizeof path;
    std::string image = QueryFullProcessImageNameA(process, 0, path, &size) ? std::string(path, size) : std::string();
    CloseHandle(process);
    return image;
}

bool readBytes(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// "2.42" from FILEVERSION 2,42,0,0, checked against the FileVersion text of
// the first translation; empty when either is missing or they disagree.
std::string fileVersion(const std::string& path) {
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return {};
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return {};
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%u.%02u", unsigned(HIWORD(fixed->dwFileVersionMS)),
                  unsigned(LOWORD(fixed->dwFileVersionMS)));
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) return {};
    const auto* translation = static_cast<const WORD*>(value);
    char query[64];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileVersion", translation[0], translation[1]);
    if (!VerQueryValueA(block.data(), query, &value, &length) || length == 0) return {};
    std::string text(static_cast<const char*>(value));
    if (text != numbers) {
        std::printf("version-disagreement: FILEVERSION %s, FileVersion \"%s\"\n", numbers, text.c_str());
        return {};
    }
    return text;
}

int answerUpdate(Deadline deadline, const char* goFile) {
    HWND question = waitFor(deadline, [] { return findBox(kQuestionCaption, kQuestion); });
    if (!question) {
        std::puts("timeout: no update question");
        return 1;
    }
    DWORD pid = processOf(question);
    HANDLE program = OpenProcess(SYNCHRONIZE, FALSE, pid);
    std::printf("question: seen\nprogram-pid: %lu\n", static_cast<unsigned long>(pid));
    pressButton(question, IDYES);

    HWND upgrade = waitFor(deadline, [] { return FindWindowA(kOnlineUpgradeWindowClass, kUpgradeTitle); });
    if (!upgrade) {
        std::puts("timeout: no upgrade window");
        return 1;
    }
    std::puts("upgrade-window: seen");
    const char* verdict = waitFor(deadline, [upgrade]() -> const char* {
        if (HWND box = findBox(kFailureCaption, kFailurePrefix)) {
            pressButton(box, IDOK);
            return "download-failed";
        }
        if (!IsWindow(upgrade)) return "closed";
        if (windowTextOf(GetDlgItem(upgrade, kUpgradeButton)) == kFinishCaption) return "accepted";
        std::string label = windowTextOf(GetDlgItem(upgrade, kUpgradeLabel));
        if (label == kRejectedText) return "rejected";
        if (label == kWriteFailedText) return "write-failed";
        return nullptr;
    });
    std::printf("verdict: %s\n", verdict ? verdict : "none");
    if (!verdict) return 1;
    if (goFile) {
        std::fflush(stdout);
        if (!waitFor(deadline, [goFile] { return GetFileAttributesA(goFile) != INVALID_FILE_ATTRIBUTES; })) {
            std::puts("timeout: no go-ahead");
            return 1;
        }
    }
    if (!IsWindow(upgrade)) return 0;
    // "完成(&E)" ends the program; "取消(&E)" closes the window and the start goes on.
    pressButton(upgrade, kUpgradeButton);
    if (std::string(verdict) == "accepted") {
        DWORD left = DWORD(deadline > GetTickCount64() ? deadline - GetTickCount64() : 0);
        bool ended = program && WaitForSingleObject(program, left) == WAIT_OBJECT_0;
        std::puts(ended ? "program: ended" : "timeout: the program did not end");
        return ended ? 0 : 1;
    }
    bool closed = waitFor(deadline, [upgrade] { return !IsWindow(upgrade); });
    std::puts(closed ? "upgrade-window: closed" : "timeout: the upgrade window stayed");
    return closed ? 0 : 1;
}

int mainWindow(Deadline deadline, DWORD notPid) {
    HWND found = waitFor(deadline, [notPid]() -> HWND {
        for (HWND window : topLevelWindows()) {
            if (classOf(window) != kMainWindowClass || !IsWindowVisible(window) || processOf(window) == notPid)
                continue;
            if (windowTextOf(GetDlgItem(window, kTitleLabel)).rfind(kTitlePrefix, 0) == 0) return window;
        }
        return nullptr;
    });
    if (!found) {
        std::puts("timeout: no main window");
        return 1;
    }
    // "岚启玄枢匣 V2.41 [未登录]": the version runs to the next blank.
    std::string version = windowTextOf(GetDlgItem(found, kTitleLabel)).substr(sizeof kTitlePrefix - 1);
    version = version.substr(0, version.find_first_of(" ["));
    DWORD pid = processOf(found);
    std::string image = processImage(pid);
    std::printf("main-window: seen\npid: %lu\ntitle-version: %s\nimage: %s\nimage-version: %s\n",
                static_cast<unsigned long>(pid), version.c_str(), image.c_str(), fileVersion(image).c_str());
    return 0;
}

int waitExit(DWORD pid, Deadline deadline) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!process) {
        std::puts("process: gone");
        return 0;
    }
    DWORD left = DWORD(deadline > GetTickCount64() ? deadline - GetTickCount64() : 0);
    bool ended = WaitForSingleObject(process, left) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
    std::puts(ended ? "process: ended" : "process: did not end, terminated");
    return ended ? 0 : 1;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

int endPrograms(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    folder = lowerAscii(folder);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    int ended = 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (lowerAscii(processImage(entry.th32ProcessID)).rfind(folder, 0) != 0) continue;
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            if (TerminateProcess(process, 1) && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0) ++ended;
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
    std::printf("ended: %d\n", ended);
    return 0;
}

HCERTSTORE openRootStore() {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
}

int changeRoot(const char* derPath, bool trust) {
    std::string der;
    if (!readBytes(derPath, der) || der.empty()) {
        std::printf("root: cannot read %s\n", derPath);
        return 1;
    }
    PCCERT_CONTEXT root =
        CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), DWORD(der.size()));
    HCERTSTORE store = root ? openRootStore() : nullptr;
    bool done = false;
    if (store && trust) {
        done = CertAddCertificateContextToStore(store, root, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    } else if (store) {
        // Deleting frees the context found.
        while (PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr))
            if (!CertDeleteCertificateFromStore(found)) break;
        done = !CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
    }
    if (store) {
        CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
        CertCloseStore(store, 0);
    }
    if (root) CertFreeCertificateContext(root);
    std::printf("root: %s\n", done ? (trust ? "trusted" : "removed") : "failed");
    return done ? 0 : 1;
}

// A start copies the running program over the registered one and registers
// itself (for the user; older versions for the machine): the test's program
// must neither overwrite another nor stay registered. Each root's value is
// saved in a file of its own.
struct InstallRoot {
    HKEY root;
    const char* suffix;  // of the save file
};
const InstallRoot kInstallRoots[] = {{HKEY_CURRENT_USER, ".user"}, {HKEY_LOCAL_MACHINE, ""}};

bool forgetInstallUnder(HKEY root, const std::string& savePath) {
    HKEY key;
    if (RegOpenKeyExA(root, kInstallKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
    char value[1024];
    DWORD size = sizeof value - 1, type = 0;
    bool present = RegQueryValueExA(key, "installPath", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                       ERROR_SUCCESS && type == REG_SZ;
    // Only the first forget keeps a value: later ones find the test's own.
    if (present && GetFileAttributesA(savePath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::ofstream(savePath, std::ios::binary).write(value, std::streamsize(size && !value[size - 1] ? size - 1 : size));
    }
    RegDeleteValueA(key, "installPath");
    RegCloseKey(key);
    return present;
}

int forgetInstall(const char* savePath) {
    bool present = false;
    for (const InstallRoot& r : kInstallRoots) present = forgetInstallUnder(r.root, savePath + std::string(r.suffix)) || present;
    std::puts(present ? "install-path: forgotten" : "install-path: none");
    return 0;
}

bool restoreInstallUnder(HKEY root, const std::string& savePath) {
    std::string saved;
    bool kept = readBytes(savePath.c_str(), saved);
    HKEY key;
    if (RegOpenKeyExA(root, kInstallKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "installPath");
        if (kept)
            RegSetValueExA(key, "installPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(saved.c_str()),
                           DWORD(saved.size() + 1));
        DWORD subkeys = 1, values = 1;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr);
        RegCloseKey(key);
        // The key the program made for the test goes again.
        if (subkeys == 0 && values == 0) RegDeleteKeyA(root, kInstallKey);
    }
    return kept;
}

int restoreInstall(const char* savePath) {
    bool kept = false;
    for (const InstallRoot& r : kInstallRoots) kept = restoreInstallUnder(r.root, savePath + std::string(r.suffix)) || kept;
    std::puts(kept ? "install-path: restored" : "install-path: cleared");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "answer-update" && argc >= 3) return answerUpdate(deadlineIn(argv[2]), argc > 3 ? argv[3] : nullptr);
    if (command == "main-window" && argc >= 3)
        return mainWindow(deadlineIn(argv[2]), argc > 3 ? DWORD(std::strtoul(argv[3], nullptr, 10)) : 0);
    if (command == "file-version" && argc == 3) {
        std::string version = fileVersion(argv[2]);
        std::printf("file-version: %s\n", version.c_str());
        return version.empty() ? 1 : 0;
    }
    if (command == "wait-exit" && argc == 4) return waitExit(DWORD(std::strtoul(argv[2], nullptr, 10)), deadlineIn(argv[3]));
    if (command == "end-programs" && argc == 3) return endPrograms(argv[2]);
    if ((command == "trust-root" || command == "untrust-root") && argc == 3) return changeRoot(argv[2], command == "trust-root");
    if (command == "forget-install" && argc == 3) return forgetInstall(argv[2]);
    if (command == "restore-install" && argc == 3) return restoreInstall(argv[2]);
    std::puts("usage: self_update_driver answer-update|main-window|file-version|wait-exit|end-programs|"
              "trust-root|untrust-root|forget-install|restore-install ...");
    return 2;
}
