#include "core/FetchRecord.h"

#include <gtest/gtest.h>

namespace {

const FetchRecord kScript{"http://host/Interface/A/a.lua", "\"5f1e-2a\"", "Mon, 07 Dec 2026 10:00:00 GMT", 42,
                          133456789012345678ULL};

std::string line(const std::string& fields) { return fields + "\r\n"; }
std::string text(const std::string& lines) { return "VandraFetched 1\r\n" + lines; }
const std::string kGood = "A\\a.lua\thttp://host/Interface/A/a.lua\t\"5f1e-2a\"\tMon, 07 Dec 2026 10:00:00 GMT\t42\t"
                          "133456789012345678";

TEST(FetchRecord, WrittenEntriesReadBackExactly) {
    FetchRecords records{{"A\\a.lua", kScript},
                         {"B\\b.ini", {"http://host/Interface/B/b.ini", "", "Tue, 08 Dec 2026 01:02:03 GMT", 0, 0}},
                         {"C\\\xd6\xd0.lua", {"http://host/Interface/C/%D6%D0.lua", "W/\"x\"", "", 7, 9}}};
    EXPECT_EQ(parseFetchRecords(formatFetchRecords(records)), records);
    EXPECT_EQ(parseFetchRecords(text(line(kGood))), (FetchRecords{{"A\\a.lua", kScript}}));
}

// Whatever a damaged or forged text holds, no entry comes of it that was not
// written as one: at worst the file is fetched whole again.
TEST(FetchRecord, DamagedOrHostileTextGivesNoEntry) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no first line", line(kGood)},
        {"another version", "VandraFetched 2\r\n" + line(kGood)},
        {"first line without its end", "VandraFetched 1"},
        {"cut short in its last line", text(kGood)},
        {"a field missing", text(line("A\\a.lua\thttp://host/a\t\"e\"\t\t42"))},
        {"a field too many", text(line(kGood + "\t1"))},
        {"size not a number", text(line("A\\a.lua\thttp://host/a\t\"e\"\t\t4x2\t1"))},
        {"negative size", text(line("A\\a.lua\thttp://host/a\t\"e\"\t\t-42\t1"))},
        {"size with a blank", text(line("A\\a.lua\thttp://host/a\t\"e\"\t\t 42\t1"))},
        {"time that overflows", text(line("A\\a.lua\thttp://host/a\t\"e\"\t\t42\t99999999999999999999"))},
        {"no validator at all", text(line("A\\a.lua\thttp://host/a\t\t\t42\t1"))},
        {"not an http address", text(line("A\\a.lua\tfile:///c:/a\t\"e\"\t\t42\t1"))},
        {"empty path", text(line("\thttp://host/a\t\"e\"\t\t42\t1"))},
        // A line break inside an ETag would forge a header of the request.
        {"bare line feed in the ETag", text(line("A\\a.lua\thttp://host/a\t\"e\nCookie: x\"\t\t42\t1"))},
        {"carriage return in the date", text(line("A\\a.lua\thttp://host/a\t\tMon\rX: y\t42\t1"))},
        {"zero byte in the path", text(line("A\\a" + std::string(1, '\0') + ".lua\thttp://host/a\t\"e\"\t\t42\t1"))},
        {"byte above ASCII in the ETag", text(line("A\\a.lua\thttp://host/a\t\"\xd6\xd0\"\t\t42\t1"))},
        {"ETag too long", text(line("A\\a.lua\thttp://host/a\t\"" + std::string(300, 'e') + "\"\t\t42\t1"))},
        {"path named twice", text(line(kGood) + line(kGood))},
        {"larger than the bound", text(line(kGood) + std::string(kMaxFetchRecordText, 'x'))},
    };
    for (const Case& c : cases) EXPECT_TRUE(parseFetchRecords(c.text).empty()) << c.name;
}

TEST(FetchRecord, ABrokenLineCostsOnlyItsOwnEntry) {
    FetchRecords records = parseFetchRecords(text(line("garbage") + line(kGood) + line("B\\b\thttp://h/b\t\t\t1\t1")));
    EXPECT_EQ(records, (FetchRecords{{"A\\a.lua", kScript}}));
}

TEST(FetchRecord, TheNumberOfEntriesIsBounded) {
    FetchRecords many;
    for (std::size_t i = 0; i < kMaxFetchRecords + 5; ++i) many["f" + std::to_string(i)] = kScript;
    EXPECT_EQ(parseFetchRecords(formatFetchRecords(many)).size(), kMaxFetchRecords);
    std::string lines;
    for (std::size_t i = 0; i < kMaxFetchRecords + 5; ++i) lines += line("f" + std::to_string(i) + kGood.substr(7));
    EXPECT_EQ(parseFetchRecords(text(lines)).size(), kMaxFetchRecords);
}

TEST(FetchRecord, UnusableEntriesAreNeverWritten) {
    FetchRecord forged = kScript;
    forged.etag = "\"a\"\r\nCookie: stolen";
    EXPECT_EQ(formatFetchRecords({{"A\\a.lua", forged}, {"B\\b\r\n.lua", kScript}}), "VandraFetched 1\r\n");
}

TEST(FetchRecord, TheConditionPrefersTheETag) {
    struct Case {
        std::string etag, lastModified, header;
    } cases[] = {
        {"\"5f1e-2a\"", "Mon, 07 Dec 2026 10:00:00 GMT", "If-None-Match: \"5f1e-2a\"\r\n"},
        {"", "Mon, 07 Dec 2026 10:00:00 GMT", "If-Modified-Since: Mon, 07 Dec 2026 10:00:00 GMT\r\n"},
        {"\"a\"\nX: y", "Mon, 07 Dec 2026 10:00:00 GMT", "If-Modified-Since: Mon, 07 Dec 2026 10:00:00 GMT\r\n"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        FetchRecord record = kScript;
        record.etag = c.etag;
        record.lastModified = c.lastModified;
        EXPECT_EQ(conditionalHeader(record), c.header) << c.etag << "|" << c.lastModified;
    }
}

}  // namespace
