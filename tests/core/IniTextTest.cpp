#include "core/IniText.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

struct LookupCase {
    const char* name;
    std::string text;
    std::string section, key;
    std::string expected;
    friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }
};

class IniTextLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(IniTextLookup, GivesTheValueOfTheLoadedText) {
    const LookupCase& c = GetParam();
    IniText ini;
    ini.loadText(c.text);
    EXPECT_EQ(ini.get(c.section, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniTextLookup,
    testing::Values(
        LookupCase{"crlf", "[version]\r\nLatestVersion=1.2.3", "version", "LatestVersion", "1.2.3"},
        LookupCase{"sectionIsCaseSensitive", "[version]\r\nLatestVersion=1.2.3", "Version", "LatestVersion", ""},
        LookupCase{"keyIsCaseSensitive", "[version]\r\nLatestVersion=1.2.3", "version", "latestversion", ""},
        LookupCase{"lastSetWins", "[a]\r\nk=1\r\nk=2", "a", "k", "2"},
        LookupCase{"keyKeepsItsBlank", "[a]\r\na = b", "a", "a ", " b"},
        LookupCase{"untrimmedKeyDoesNotMatchTrimmed", "[a]\r\na = b", "a", "a", ""},
        LookupCase{"lineIsTrimmedFirst", "[a]\r\n  k=v  ", "a", "k", "v"},
        LookupCase{"fullWidthSpaceTrimmed", "[a]\r\n\xA1\xA1k=v\xA1\xA1", "a", "k", "v"},
        LookupCase{"tabIsNotTrimmed", "[a]\r\n\tk=v", "a", "\tk", "v"},
        LookupCase{"valueMayHoldEquals", "[a]\r\nk=x=y", "a", "k", "x=y"},
        LookupCase{"unclosedSectionLosesItsLastCharacter", "[abc\r\nk=v", "ab", "k", "v"},
        LookupCase{"beforeAnySectionIsDropped", "k=v\r\n[a]", "", "k", ""},
        LookupCase{"gbkText", "[\xB2\xE5\xBC\xFE]\r\n\xC3\xFB=\xD6\xB5", "\xB2\xE5\xBC\xFE", "\xC3\xFB", "\xD6\xB5"}),
    CaseName());

TEST(IniText, LinesWithoutKeyCreateNothing) {
    IniText ini;
    EXPECT_TRUE(ini.loadText("[a]\r\n=v\r\nnoequals\r\n   \r\n[b]"));
    EXPECT_TRUE(ini.isEmpty());
    EXPECT_EQ(ini.sectionCount(), 0);
}

TEST(IniText, LfOnlyTextBecomesASectionNameWithoutEntries) {
    IniText ini;
    ini.loadText("[version]\nLatestVersion=1.2.3");
    EXPECT_TRUE(ini.isEmpty());
}

TEST(IniText, EmptyAndBinaryTextsAreHandled) {
    IniText ini;
    EXPECT_FALSE(ini.loadText(""));
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += char((i * 37 + 11) & 0xFF);
    binary += "\r\n[s]\r\nk=\x00\xFF"s;
    EXPECT_TRUE(ini.loadText(binary));
    EXPECT_EQ(ini.get("s", "k"), "\x00\xFF"s);
}

TEST(IniText, KeepsFirstSetOrderAndMergesRepeatedLoads) {
    IniText ini;
    ini.loadText("[b]\r\nx=1\r\n[a]\r\ny=2\r\n[b]\r\nz=3");
    ini.loadText("[c]\r\nw=4\r\n[a]\r\ny=5");
    std::vector<std::string> names, keys;
    EXPECT_EQ(ini.sectionNames(names), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(ini.keysOf("b", keys), 2);
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(ini.get("a", "y"), "5");
    EXPECT_EQ(ini.entryCount(), 4);
    EXPECT_EQ(ini.entryCount("b", true), 2);
    ini.clear();
    EXPECT_TRUE(ini.isEmpty());
    EXPECT_EQ(ini.get("a", "y"), "");
}

TEST(IniText, SetRejectsBlankSectionOrKey) {
    IniText ini;
    EXPECT_FALSE(ini.set(" ", "k", "v"));
    EXPECT_FALSE(ini.set("s", "\xA1\xA1", "v"));
    EXPECT_TRUE(ini.set(" s ", "k", "v"));
    EXPECT_EQ(ini.get(" s ", "k"), "v");
    EXPECT_EQ(ini.get("s", "k"), "");
}

TEST(IniText, RemoveKeyOrSectionKeepsTheIndexRight) {
    IniText ini;
    ini.loadText("[a]\r\nk1=1\r\nk2=2\r\n[b]\r\nk1=3");
    EXPECT_TRUE(ini.remove("a", "k1", true));
    EXPECT_EQ(ini.get("a", "k1"), "");
    EXPECT_EQ(ini.get("a", "k2"), "2");
    EXPECT_EQ(ini.get("b", "k1"), "3");
    EXPECT_TRUE(ini.remove("a", "", false));
    std::vector<std::string> names;
    ini.sectionNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"b"});
    EXPECT_EQ(ini.get("b", "k1"), "3");
    EXPECT_FALSE(ini.remove(" ", "k1", true));
    ini.set("a", "k9", "9");
    ini.sectionNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));
}

}  // namespace
