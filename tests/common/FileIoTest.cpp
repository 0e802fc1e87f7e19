#include "common/FileIo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>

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

// A commit that cannot finish leaves the target as it was and no temporary
// file: a rename the target refuses, or a write that failed before it (a full
// disk), also when the caller commits without looking at what write said.
TEST(ReplacementFileTest, AFailedWriteOrRenameLeavesTheTargetAndNoTemporaryFile) {
    struct Case {
        const char* name;
        bool held;         // the target held open without sharing delete: the rename over it fails
        int failingWrite;  // -1: none
    } cases[] = {{"rename refused", true, -1}, {"first write failed", false, 0}, {"later write failed", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string target = folder.path() + "busy.lua";
        folder.write("busy.lua", "old");
        FileHandle holder;
        if (c.held)
            holder = FileHandle(
                CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        int writes = 0;
        setWriteFailureForTests([&](const std::string&) { return writes++ == c.failingWrite; });
        ReplacementFile file(target);
        ASSERT_TRUE(file.valid());
        EXPECT_EQ(file.write("new "), c.failingWrite != 0);
        file.write("and more");
        setWriteFailureForTests(nullptr);
        EXPECT_FALSE(file.commit(false));
        holder.close();
        EXPECT_EQ(fileText(target), "old");
        WIN32_FIND_DATAA found;
        FindHandle left(FindFirstFileA((folder.path() + "~vdr*").c_str(), &found));
        EXPECT_FALSE(left.valid());
    }
}

// A commit is one rename: the file at the target afterwards is the very file
// that was written (not a copy of it), and a reader never meets a target
// that is partly old and partly new, or shorter than either.
TEST(ReplacementFileTest, ACommitIsOneRenameOfTheWrittenFile) {
    TempFolder folder;
    const std::string target = folder.path() + "data.lua";
    constexpr size_t kSize = 256 * 1024;
    folder.write("data.lua", std::string(kSize, 'a'));

    auto identityOf = [](HANDLE file) {
        BY_HANDLE_FILE_INFORMATION info{};
        EXPECT_TRUE(GetFileInformationByHandle(file, &info));
        return std::make_tuple(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
    };
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader([&] {
        while (!done) {
            // Shared for deletion, as the game reads: the renames go on meanwhile.
            FileHandle file(CreateFileA(target.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
            if (!file.valid()) continue;
            Bytes content(kSize + 1);
            DWORD got = 0;
            if (!ReadFile(file.get(), content.data(), DWORD(content.size()), &got, nullptr)) continue;
            content.resize(got);
            file.close();
            ++reads;
            bool whole = content.size() == kSize;
            for (size_t i = 1; whole && i < content.size(); ++i) whole = content[i] == content[0];
            if (!whole) ++torn;
            Sleep(1);  // closed between reads, as a reader mostly is: the commits get their turn
        }
    });
    for (int round = 0; round < 30; ++round) {
        // A rename over a file that is open at that moment fails, on Windows
        // too: the old file stays whole, and the next try goes through.
        bool committed = false;
        for (int attempt = 0; attempt < 2000 && !committed; ++attempt) {
            if (attempt) Sleep(1);
            ReplacementFile file(target);
            if (!file.write(std::string(kSize, char('b' + round % 20)))) continue;
            auto written = identityOf(file.handle());
            if (!file.commit(false)) continue;
            committed = true;
            FileHandle now(CreateFileA(target.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
            EXPECT_TRUE(now.valid());
            if (now.valid()) EXPECT_EQ(identityOf(now.get()), written) << "round " << round;
        }
        EXPECT_TRUE(committed) << "round " << round;
    }
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
}

// Moving a file aside never takes a folder for a file, never replaces what is
// at the destination, and makes the destination's missing folders.
TEST(MoveFileAsideTest, MovesOnlyAPlainFileToAFreeName) {
    struct Case {
        const char* name;
        const char* source;  // "file", "folder", "none" or "held" (open without sharing delete)
        bool destinationTaken;
        MoveAside expected;
    } cases[] = {
        {"fileToNewFolders", "file", false, MoveAside::Moved},
        {"missingFile", "none", false, MoveAside::Missing},
        {"folderWhereAFileWasExpected", "folder", false, MoveAside::Failed},
        {"destinationTaken", "file", true, MoveAside::Failed},
        {"heldByTheGame", "held", false, MoveAside::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string source = folder.path() + "interface\\插件\\界面.lua";
        std::string destination = folder.path() + "kept\\a\\插件\\界面.lua";
        makeFolders(folder.path() + "interface\\插件");
        std::string what = c.source;
        if (what == "folder") makeFolders(source + "\\inner");
        else if (what != "none") folder.write("interface\\插件\\界面.lua", "old");
        if (c.destinationTaken) {
            makeFolders(folder.path() + "kept\\a\\插件");
            folder.write("kept\\a\\插件\\界面.lua", "earlier");
        }
        FileHandle holder;
        if (what == "held")
            holder = FileHandle(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));

        EXPECT_EQ(moveFileAside(source, destination), c.expected);
        holder.close();

        if (c.expected == MoveAside::Moved) {
            EXPECT_EQ(fileText(destination), "old");
            EXPECT_EQ(GetFileAttributesA(source.c_str()), INVALID_FILE_ATTRIBUTES);
        } else if (what == "folder") {
            EXPECT_TRUE(isFolder(source + "\\inner"));
        } else if (what != "none") {
            EXPECT_EQ(fileText(source), "old");
            EXPECT_EQ(fileText(destination), c.destinationTaken ? "earlier" : "<missing>");
        }
    }
}

}  // namespace
