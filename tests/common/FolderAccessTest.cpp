#include "common/FolderAccess.h"
#include "common/FileIo.h"
#include "common/Handles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
    if (!search.valid()) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search.get(), &found));
    return names;
}

TEST(FolderProbe, AnswersForWhatIsThereAndLeavesNothingBehind) {
    TempFolder folder;
    std::string game = folder.path() + "游戏\\";
    folder.write("游戏\\interface\\A\\info.ini", "x");
    std::string file = folder.write("plain.txt", "x");
    struct Case {
        const char* name;
        std::string path;
        FolderWrite expected;
    } cases[] = {
        {"writable", game, FolderWrite::Writable},
        {"withoutBackslash", folder.path() + "游戏", FolderWrite::Writable},
        {"missing", folder.path() + "none\\", FolderWrite::Missing},
        {"aFileNotAFolder", file, FolderWrite::Missing},
        {"empty", "", FolderWrite::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Many probes in a row: every one has a name of its own and goes again.
        for (int i = 0; i < 20; ++i) EXPECT_EQ(probeFolderWrite(c.path), c.expected);
    }
    EXPECT_EQ(entriesOf(game), std::vector<std::string>{"interface"});
    EXPECT_EQ(entriesOf(game + "interface\\"), std::vector<std::string>{"A"});
    EXPECT_FALSE(unwritableGameFolder(game));
    EXPECT_FALSE(unwritableGameFolder(""));
}

TEST(FolderProbe, TextNamesTheFolderAndTheCause) {
    EXPECT_EQ(cannotWriteText({"C:\\Program Files (x86)\\JX3\\", FolderWrite::Denied}),
              "无法写入游戏目录：C:\\Program Files (x86)\\JX3\\（没有写入权限）");
    EXPECT_EQ(cannotWriteText({"E:\\JX3\\", FolderWrite::WriteProtected}),
              "无法写入游戏目录：E:\\JX3\\（磁盘处于写保护状态）");
    EXPECT_EQ(cannotWriteText({"C:\\Program Files\\玄枢匣\\", FolderWrite::Denied}, true),
              "无法写入程序目录：C:\\Program Files\\玄枢匣\\（没有写入权限）");
}

struct AceEntry {
    BYTE type = 0, flags = 0;
    ACCESS_MASK mask = 0;
    std::string sid;
    bool operator==(const AceEntry&) const = default;
};
std::vector<AceEntry> entriesOf(const ACL* acl) {
    std::vector<AceEntry> entries;
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(const_cast<ACL*>(acl), i, &ace)) continue;
        auto* header = static_cast<ACE_HEADER*>(ace);
        AceEntry entry;
        entry.type = header->AceType;
        entry.flags = header->AceFlags;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            entry.mask = allowed->Mask;
            char* text = nullptr;
            if (ConvertSidToStringSidA(&allowed->SidStart, &text)) {
                entry.sid = text;
                LocalFree(text);
            }
        }
        entries.push_back(entry);
    }
    return entries;
}
// The folder's access list as the system gives it; false when it gives none.
bool folderEntries(const std::string& folder, std::vector<AceEntry>& entries) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    LocalMemory owned(descriptor);
    entries = entriesOf(dacl);
    return dacl != nullptr;
}
const AceEntry* entryFor(const std::vector<AceEntry>& entries, const std::string& sid) {
    for (const AceEntry& e : entries)
        if (e.type == ACCESS_ALLOWED_ACE_TYPE && e.sid == sid) return &e;
    return nullptr;
}

// The access list the grant writes, and the folder's descriptor read back.
// This Wine (8.0) gives every folder a descriptor made from the Unix owner and
// mode bits and, although SetNamedSecurityInfo succeeds, keeps nothing of a
// new one: the read-back then shows the old list, and only the list the grant
// wrote can be checked. Wine also never carries inheritable entries down to
// what is already below a folder, nor enforces any of it.
TEST(FolderGrant, GivesTheUserModifyRightsInheritedBelowTheFolderAndKeepsTheOtherEntries) {
    std::string user = currentUserSid();
    ASSERT_EQ(user.rfind("S-1-", 0), 0u) << user;
    TempFolder folder;
    std::string game = folder.path() + "JX3 游戏\\";
    folder.write("JX3 游戏\\interface\\A\\info.ini", "x");
    // A user of the test's own, so that the entry cannot be one that was there before.
    const std::string player = "S-1-5-21-1004336348-1177238915-682003330-1013";
    std::vector<AceEntry> before;
    ASSERT_TRUE(folderEntries(game, before));
    ASSERT_EQ(entryFor(before, player), nullptr);

    std::vector<AceEntry> written;
    std::string writtenTo;
    auto capture = [&](const std::string& path, const void* acl) -> unsigned long {
        writtenTo = path;
        written = entriesOf(static_cast<const ACL*>(acl));
        return SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, static_cast<PACL>(const_cast<void*>(acl)), nullptr);
    };
    ASSERT_EQ(grantModifyRights(folder.path() + "JX3 游戏", player, capture), 0u);
    EXPECT_EQ(writtenTo, game);
    const AceEntry* granted = entryFor(written, player);
    ASSERT_NE(granted, nullptr);
    EXPECT_EQ(granted->mask & kModifyRights, kModifyRights);
    EXPECT_EQ(granted->mask & (WRITE_DAC | WRITE_OWNER), 0u);  // modify, never full control
    EXPECT_EQ(granted->flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(granted->flags & INHERIT_ONLY_ACE, 0);
    for (const AceEntry& old : before)
        EXPECT_NE(std::find(written.begin(), written.end(), old), written.end()) << old.sid;

    std::vector<AceEntry> after;
    ASSERT_TRUE(folderEntries(game, after));
    if (const AceEntry* kept = entryFor(after, player)) {
        EXPECT_EQ(kept->mask & kModifyRights, kModifyRights);
        EXPECT_EQ(kept->flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    } else {
        EXPECT_EQ(after, before) << "a descriptor kept, but without the grant";
    }
    // The user this process runs as, as the elevated run grants by default.
    EXPECT_EQ(grantModifyRights(game, user), 0u);
}

TEST(FolderGrant, RefusesWhatIsNotAUserOrNotAFolder) {
    TempFolder folder;
    EXPECT_NE(grantModifyRights(folder.path(), "not a sid"), 0u);
    EXPECT_NE(grantModifyRights(folder.path(), ""), 0u);
    EXPECT_EQ(grantModifyRights(folder.path() + "none\\", currentUserSid()), static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
