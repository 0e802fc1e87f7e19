#include "common/FileIo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

std::string fileText(const std::string& path) {
    Bytes content;
    return readFileBytes(path, content) ? textOf(content) : "<missing>";
}

TEST(ReplacementFileTest, CommitReplacesAnyTargetAndLeavesPlainAttributes) {
    struct Case {
        const char* name;
        bool exists;
        DWORD attributes;  // of the old target
        std::string folderName = "sub", fileName = "file.lua";
    } cases[] = {
        {"noTarget", false, 0},
        {"plainTarget", true, FILE_ATTRIBUTE_NORMAL},
        {"readOnlyTarget", true, FILE_ATTRIBUTE_READONLY},
        {"readOnlyHiddenTarget", true, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
        {"chineseNames", true, FILE_ATTRIBUTE_NORMAL, "插件", "界面.lua"},
        {"chineseNamesNoTarget", false, 0, "插件", "界面.lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string relative = c.folderName + "\\" + c.fileName;
        std::string target = folder.path() + relative;
        makeFolders(folder.path() + c.folderName);
        if (c.exists) {
            folder.write(relative, "old");
            SetFileAttributesA(target.c_str(), c.attributes);
        }
        ReplacementFile file(target);
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(file.write("new"));
        EXPECT_TRUE(file.commit(false));
        EXPECT_EQ(fileText(target), "new");
        DWORD attributes = GetFileAttributesA(target.c_str());
        EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN), 0u);
        WIN32_FIND_DATAA found;
        FindHandle left(FindFirstFileA((folder.path() + c.folderName + "\\~vdr*").c_str(), &found));
        EXPECT_FALSE(left.valid());  // no temporary file stays behind
    }
}

TEST(ReplacementFileTest, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
    TempFolder folder;
    std::string target = folder.path() + "busy.lua";
    folder.write("busy.lua", "old");
    // Held open without sharing delete: the rename over it fails.
    FileHandle holder(CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    ReplacementFile file(target);
    ASSERT_TRUE(file.write("new"));
    EXPECT_FALSE(file.commit(false));
    holder.close();
    EXPECT_EQ(fileText(target), "old");
    WIN32_FIND_DATAA found;
    FindHandle left(FindFirstFileA((folder.path() + "~vdr*").c_str(), &found));
    EXPECT_FALSE(left.valid());
}

}  // namespace
