#include "common/FolderAccess.h"

#include "common/FileIo.h"
#include "common/Handles.h"
#include "common/Text.h"

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<unsigned> probeCounter{0};

// "~vdw" + process id, time and a counter: two runs, or two probes of one run,
// never meet; the leading "~" keeps it out of the way of the game's own names.
std::string probeName() {
    char name[64];
    std::snprintf(name, sizeof name, "~vdw%lx%lx%x.tmp", GetCurrentProcessId(), GetTickCount(),
                  probeCounter.fetch_add(1));
    return name;
}

std::string asFolder(const std::string& path) {
    return path.empty() || lastCharacterIsBackslash(path) ? path : path + "\\";
}

FolderWrite reasonOf(DWORD error) {
    switch (error) {
    case ERROR_WRITE_PROTECT:
    case ERROR_NOT_READY:
        return FolderWrite::WriteProtected;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return FolderWrite::Missing;
    default:
        return FolderWrite::Denied;
    }
}

}  // namespace

FolderWrite probeFolderWrite(const std::string& folder) {
    if (folder.empty() || !isFolder(folder)) return FolderWrite::Missing;
    std::string base = asFolder(folder);
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string probe = base + probeName();
        // Delete access is asked for too: a folder whose files can be made but
        // not replaced or removed cannot take an update either.
        FileHandle file(CreateFileA(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr));
        if (!file.valid()) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return reasonOf(error);
        }
        DWORD written = 0;
        bool wrote = WriteFile(file.get(), "v", 1, &written, nullptr) && written == 1;
        DWORD error = wrote ? ERROR_SUCCESS : GetLastError();
        file.close();
        // Where the system did not delete it on closing (some network shares), it goes now.
        if (GetFileAttributesA(probe.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileA(probe.c_str());
        return wrote ? FolderWrite::Writable : reasonOf(error);
    }
    return FolderWrite::Denied;
}

UnwritableFolder firstUnwritableFolder(const std::initializer_list<std::string>& folders) {
    for (const std::string& folder : folders) {
        FolderWrite answer = probeFolderWrite(folder);
        if (answer != FolderWrite::Writable && answer != FolderWrite::Missing)
            return {asFolder(folder), answer};
    }
    return {};
}

UnwritableFolder unwritableGameFolder(const std::string& gameFolder) {
    if (gameFolder.empty()) return {};
    std::string folder = asFolder(gameFolder);
    return firstUnwritableFolder({folder, folder + "interface\\"});
}

std::string cannotWriteText(const UnwritableFolder& unwritable, bool programFolder) {
    std::string text = programFolder ? "无法写入程序目录：" : "无法写入游戏目录：";
    text += unwritable.folder;
    text += unwritable.reason == FolderWrite::WriteProtected ? "（磁盘处于写保护状态）" : "（没有写入权限）";
    return text;
}

std::string currentUserSid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    KernelHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    char* text = nullptr;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
    LocalMemory owned(text);
    return text;
}

unsigned long grantModifyRights(const std::string& folder, const std::string& userSid,
                                const AccessListWriter& write) {
    // The user comes from the command line: nothing but a whole, valid SID is
    // a user (some systems read an empty text as one).
    PSID sid = nullptr;
    if (userSid.empty()) return ERROR_INVALID_SID;
    if (!ConvertStringSidToSidA(userSid.c_str(), &sid)) return GetLastError();
    LocalMemory sidMemory(sid);
    if (!IsValidSid(sid)) return ERROR_INVALID_SID;
    if (!isFolder(folder)) return ERROR_PATH_NOT_FOUND;
    std::string path = asFolder(folder);
    PACL current = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &current, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return error;
    LocalMemory descriptorMemory(descriptor);
    // No access list at all lets everyone do everything: an entry would only narrow it.
    if (!current) return ERROR_SUCCESS;
    EXPLICIT_ACCESS_A access{};
    access.grfAccessPermissions = kModifyRights;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPSTR>(sid);
    PACL updated = nullptr;
    error = SetEntriesInAclA(1, &access, current, &updated);
    if (error != ERROR_SUCCESS) return error;
    LocalMemory updatedMemory(updated);
    // The system carries an inheritable entry down to what is below the
    // folder now; what is created later inherits it.
    if (write) return write(path, updated);
    return SetNamedSecurityInfoA(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, updated,
                                 nullptr);
}
