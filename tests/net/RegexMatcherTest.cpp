#include "net/RegexMatcher.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

struct RegexCase {
    const char* name;
    std::string pattern;
    bool ignoreCase, multiline, global;
    std::string text;
    int matches;
    std::vector<std::string> groupsOfFirst;  // groups 1..n of match 1
    friend void PrintTo(const RegexCase& c, std::ostream* os) { *os << c.name; }
};

class RegexMatcherCases : public testing::TestWithParam<RegexCase> {};

TEST_P(RegexMatcherCases, MatchesAndGroups) {
    const RegexCase& c = GetParam();
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create(c.pattern, c.ignoreCase, c.multiline, c.global));
    EXPECT_EQ(matcher.execute(c.text), c.matches);
    EXPECT_EQ(matcher.count(), c.matches);
    for (size_t g = 0; g < c.groupsOfFirst.size(); ++g)
        EXPECT_EQ(matcher.subMatch(1, int(g + 1)), c.groupsOfFirst[g]) << "group " << g + 1;
}

const std::string kHost = "http://([A-Za-z\\d\\-\\.]+?)(?:/|:|$)";
const std::string kUpload = ".+userdata\\\\(.+?)\\\\(.+)\\\\([^_]+?)_([^_]+?)\\.dat";
const std::string kStored = "(.+?)_(.+?)_(.+?)_(.+)\\.dat";

INSTANTIATE_TEST_SUITE_P(
    Cases, RegexMatcherCases,
    testing::Values(
        RegexCase{"hostWithPath", kHost, true, true, false, "http://Dl1.Example.com/Plugin/KingSoft/", 1,
                  {"Dl1.Example.com"}},
        RegexCase{"hostWithPort", kHost, true, true, false, "http://127.0.0.1:8080/x", 1, {"127.0.0.1"}},
        RegexCase{"hostAlone", kHost, true, true, false, "http://host-a.net", 1, {"host-a.net"}},
        RegexCase{"otherScheme", kHost, true, true, false, "ftp://host/", 0, {}},
        RegexCase{"uploadPath", kUpload, true, false, true,
                  "D:\\JX3\\bin\\zhcn\\userdata\\acc\\\xB5\xE7\xD0\xC5\\\xB7\xFE_\xBD\xC7.dat", 1,
                  {"acc", "\xB5\xE7\xD0\xC5", "\xB7\xFE", "\xBD\xC7"}},
        // 0x955C ends in a backslash byte: it must stay part of the account name.
        RegexCase{"gbkTrailBackslash", kUpload, true, false, true,
                  "C:\\userdata\\a\x95\x5C" "b\\r\\s_c.dat", 1, {"a\x95\x5C" "b", "r", "s", "c"}},
        RegexCase{"uploadTwoUnderscores", kUpload, true, false, true, "C:\\x\\userdata\\a\\r\\s_c_x.dat", 0, {}},
        RegexCase{"storedName", kStored, true, true, true, "acc_[$]region_server_role[#]x.dat", 1,
                  {"acc", "[$]region", "server", "role[#]x"}},
        RegexCase{"ignoreCase", "ABC", true, true, true, "xabcxABC", 2, {}},
        RegexCase{"caseSensitive", "ABC", false, true, true, "xabcxABC", 1, {}},
        RegexCase{"notGlobal", "a", true, true, false, "aaa", 1, {}}),
    CaseName());

TEST(RegexMatcher, MissingGroupsAndBadPatternsGiveEmptyResults) {
    RegexMatcher matcher;
    matcher.create("(a)(b)?(c)?(d)?");
    ASSERT_EQ(matcher.execute("a"), 1);
    EXPECT_EQ(matcher.subMatch(1, 1), "a");
    EXPECT_EQ(matcher.subMatch(1, 2), "");
    EXPECT_EQ(matcher.subMatch(1, 5), "");
    EXPECT_EQ(matcher.subMatch(2, 1), "");
    EXPECT_EQ(matcher.subMatch(0, 1), "");
    EXPECT_FALSE(matcher.create("(unclosed"));
    EXPECT_EQ(matcher.execute("unclosed"), 0);
    EXPECT_EQ(matcher.subMatch(1, 1), "");
}

}  // namespace
