// Stands in for JX3Client.exe and gameupdater.exe in tests: writes how it was
// started into "<its own path>.launch" and ends. Three lines: the program's
// path, the command line after the program name, the working folder.
#include <windows.h>

#include <string>

namespace {

// The command line without the program name (quoted or not) and the blanks after it.
std::string argumentsOf(const char* commandLine) {
    std::string line = commandLine;
    size_t end = 0;
    if (!line.empty() && line[0] == '"') {
        end = line.find('"', 1);
        end = end == std::string::npos ? line.size() : end + 1;
    } else {
        end = line.find(' ');
        if (end == std::string::npos) end = line.size();
    }
    while (end < line.size() && line[end] == ' ') ++end;
    return line.substr(end);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char self[MAX_PATH] = {}, folder[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    GetCurrentDirectoryA(MAX_PATH, folder);
    std::string record = std::string(self) + "\r\n" + argumentsOf(GetCommandLineA()) + "\r\n" + folder + "\r\n";
    // Written beside and renamed, so a reader never sees half a record.
    std::string target = std::string(self) + ".launch", temporary = target + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    BOOL ok = WriteFile(file, record.data(), DWORD(record.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || !MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    return 0;
}
