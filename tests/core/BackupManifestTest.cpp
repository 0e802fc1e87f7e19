#include "core/BackupManifest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A line as "<kind letter> <path>[ <name>][ <size> <crc>]", for short expectations.
std::string shown(const ManifestLine& line) {
    std::string text = std::string(1, char(line.kind)) + " " + line.relative;
    if (line.kind == LineKind::Isolated) text += " " + line.quarantineName;
    if (line.kind == LineKind::Written)
        text += " " + std::to_string(line.stamp.size) + " " + std::to_string(line.stamp.crc);
    return text;
}

std::vector<std::string> shown(const std::vector<ManifestLine>& lines) {
    std::vector<std::string> out;
    for (const ManifestLine& line : lines) out.push_back(shown(line));
    return out;
}

// Manifests as this version writes them, as earlier versions and killed runs
// left them, and as someone else may have written them into the game folder.
TEST(BackupManifest, TakesOnlyLinesThatKeepThePathRule) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
        size_t bad;
    } cases[] = {
        {"every kind, as written now",
         "A\tN\\n.lua\r\nW\tN\\n.lua\t7\t33D208DE\r\nI\tbf_x\tbf_x-1\r\nF\tA\\empty\\\r\nX\tB\r\nU\tC\r\n",
         {"A N\\n.lua", "W N\\n.lua 7 869402846", "I bf_x bf_x-1", "F A\\empty\\", "X B", "U C"}, 0},
        {"nothing", "", {}, 0},
        {"line ends without CR, blank lines between", "\r\n\nA\ta.lua\n\r\nX\tP\n", {"A a.lua", "X P"}, 0},
        // The run folder's files are what was kept; a kept line is only checked.
        {"kept lines are checked, not taken", "K\tA\\a.lua\r\nK\t..\\x.lua\r\n", {}, 1},
        {"a last line cut short by a killed run", "A\ta.lua\r\nA\tb.lua", {"A a.lua"}, 0},
        {"a last line cut short inside its stamp", "A\ta.lua\r\nW\ta.lua\t12", {"A a.lua"}, 0},
        {"an added file named twice, in another case and separator", "A\tN\\n.lua\r\nA\tn/N.LUA\r\n",
         {"A N\\n.lua"}, 0},
        {"exclusion changes repeat by right", "X\tP\r\nU\tP\r\nX\tP\r\n", {"X P", "U P", "X P"}, 0},
        {"paths leading out of interface\\",
         "A\t..\\victim.txt\r\nA\tC:\\victim.txt\r\nA\t\\victim.txt\r\nA\tnul\r\nA\ta\\..\\..\\b\r\n"
         "W\t..\\a\t1\t0\r\nF\t..\\made\\\r\nF\tC:\\made\\\r\n",
         {}, 8},
        {"isolated folders that are not plain names", "I\tbf_x\t..\\interfaceUnknown\\bf_x\r\nI\t..\\bf_x\tbf_x\r\n"
         "I\ta\\b\tc\r\nI\tbf_x\t\r\n",
         {}, 4},
        {"exclusions of a path rather than a folder", "X\tA\\B\r\nU\t..\r\nX\t\r\n", {}, 3},
        {"unknown kinds and fields out of count",
         "Z\tgood.lua\r\nAA\tgood.lua\r\n\tgood.lua\r\nA\r\nA\tgood.lua\textra\r\nI\tbf_x\r\nW\tgood.lua\t7\r\n"
         "X\tP\tQ\r\n",
         {}, 8},
        {"stamps that are not a size and a CRC",
         "W\ta\t-1\t0\r\nW\ta\t7\tXYZ\r\nW\ta\t7\t\r\nW\ta\t12345678901234567890\t0\r\nW\ta\t7\t123456789\r\n"
         "W\ta\t+7\t0\r\nW\ta\t0\t0\r\nW\ta\t1234567890123456789\tffffffff\r\n",
         {"W a 0 0", "W a 1234567890123456789 4294967295"}, 6},
        // A two-byte character whose second byte is "\" is one name, and names
        // differing only in a second byte that is a letter are two files.
        {"GBK names", "A\t\x81\x5c.lua\r\nA\t\xb2\xe5\xbc\xfe\\\x81\x41.lua\r\nA\t\xb2\xe5\xbc\xfe\\\x81\x61.lua\r\n",
         {"A \x81\x5c.lua", "A \xb2\xe5\xbc\xfe\\\x81\x41.lua", "A \xb2\xe5\xbc\xfe\\\x81\x61.lua"}, 0},
        {"control characters in a name", std::string("A\ta\x01.lua\r\nA\tb\rc.lua\r\n"), {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> bad;
        EXPECT_EQ(shown(parseManifestText(c.text, &bad)), c.lines);
        EXPECT_EQ(bad.size(), c.bad);
        EXPECT_EQ(shown(parseManifestText(c.text, nullptr)), c.lines);
    }
}

TEST(BackupManifest, NamesABadLineByItsFirstBytesOnly) {
    std::vector<std::string> bad;
    parseManifestText("Z\t" + std::string(100000, 'x') + "\r\nA\tok.lua\r\n", &bad);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].size(), 260u);
    EXPECT_EQ(bad[0].substr(0, 3), "Z\tx");
}

TEST(BackupManifest, WritesWhatItReadsBack) {
    std::vector<ManifestLine> lines{
        {LineKind::Added, "A\\\xb2\xe5\xbc\xfe.lua", {}, {}},
        {LineKind::Written, "A\\\xb2\xe5\xbc\xfe.lua", {}, {0, 0}},
        {LineKind::Written, "A\\big.dat", {}, {1234567890123456789ull, 0xFFFFFFFFul}},
        {LineKind::Written, "A\\small.dat", {}, {5, 0xABCul}},
        {LineKind::Isolated, "bf_x", "bf_x-2", {}},
        {LineKind::Folder, "A\\empty\\", {}, {}},
        {LineKind::Excluded, "P", {}, {}},
        {LineKind::Included, "P", {}, {}},
    };
    std::string text = manifestText(lines);
    // Eight hex digits whatever the value, CR LF after each line.
    EXPECT_NE(text.find("W\tA\\small.dat\t5\t00000ABC\r\n"), std::string::npos);
    std::vector<std::string> bad;
    EXPECT_EQ(parseManifestText(text, &bad), lines);
    EXPECT_TRUE(bad.empty());
}

TEST(BackupManifest, LinesLeftKeepTheStampsOfTheirFiles) {
    std::vector<ManifestLine> all{
        {LineKind::Kept, "A\\a.lua", {}, {}},         {LineKind::Written, "a\\A.LUA", {}, {1, 2}},
        {LineKind::Added, "B\\b.lua", {}, {}},        {LineKind::Written, "B\\b.lua", {}, {3, 4}},
        {LineKind::Isolated, "bf_x", "bf_x", {}},    {LineKind::Excluded, "P", {}, {}},
    };
    EXPECT_EQ(shown(withStamps({all[0]}, all)), (std::vector<std::string>{"K A\\a.lua", "W a\\A.LUA 1 2"}));
    EXPECT_EQ(shown(withStamps({all[4]}, all)), (std::vector<std::string>{"I bf_x bf_x"}));
    // Files and isolated folders count; stamps and exclusion changes come with them.
    EXPECT_EQ(countedFiles(all), 3);
}

TEST(BackupRunNames, OnlyTimeStampsAreRuns) {
    struct Case {
        const char* name;
        bool run;
    } cases[] = {{"20261215-100854", true},  {"20261215-100854-2", true}, {"20261215-100854-", false},
                 {"20261215100854", false},  {"2026121-1008540", false},  {"20261215-10085x", false},
                 {"20261215-100854-2x", false}, {"..", false},             {"", false},
                 // Numbered: the run's number, then the time it began.
                 {"1-20261215-100854", true}, {"123456789-20261215-100854", true}, {"12345678-20261215-100854", true},
                 {"0-20261215-100854", false}, {"01-20261215-100854", false}, {"1234567890-20261215-100854", false},
                 {"1-20261215-100854-2", false}, {"-20261215-100854", false}, {"1-2026121-1008540", false},
                 {"x-20261215-100854", false}};
    for (const Case& c : cases) EXPECT_EQ(isBackupRunName(c.name), c.run) << c.name;
    EXPECT_EQ(backupRunDate("20261215-100854-2"), "2026-12-15 10:08:54");
    EXPECT_EQ(backupRunDate("17-20261215-100854"), "2026-12-15 10:08:54");
    EXPECT_EQ(backupRunDate("not a run"), "not a run");
    EXPECT_EQ(runFolderName(kMaxRunNumber, "20261215-100854"), "999999999-20261215-100854");
    EXPECT_TRUE(isBackupRunName(runFolderName(kMaxRunNumber, "20261215-100854")));
}

// Earlier versions' runs first, by time and then same-second count; numbered
// runs by their number as a number, whatever their clocks said.
TEST(BackupRunNames, RunsComeInTheOrderTheyWereMade) {
    std::vector<std::string> names{"2-20200101-000000",  "20261215-100854-10", "10-20190101-000000",
                                   "20261215-100854",    "1-20301231-235959",  "20261215-100854-2",
                                   "20251215-100854"};
    std::sort(names.begin(), names.end(), runComesBefore);
    EXPECT_EQ(names, (std::vector<std::string>{"20251215-100854", "20261215-100854", "20261215-100854-2",
                                               "20261215-100854-10", "1-20301231-235959", "2-20200101-000000",
                                               "10-20190101-000000"}));
}

}  // namespace
