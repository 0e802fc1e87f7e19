#include "app/Settings.h"
#include "common/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, TrimRemovesAsciiAndFullWidthSpacesOnly) {
    EXPECT_EQ(trimText("  a b  "), "a b");
    EXPECT_EQ(trimText("\xA1\xA1 a\xA1\xA1"), "a");
    EXPECT_EQ(trimText("\ta\t"), "\ta\t");
    EXPECT_EQ(trimText("   "), "");
    // 0xB0A1 is a character whose trail byte is A1: it must survive.
    EXPECT_EQ(trimText("\xB0\xA1"), "\xB0\xA1");
}

TEST(Text, WithTrailingBackslash) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"D:\\Game\\JX3\\bin\\zhcn", "D:\\Game\\JX3\\bin\\zhcn\\"},
        {"D:\\JX3\\", "D:\\JX3\\"},
        // 0x955C is one GBK character whose trail byte is a backslash.
        {"D:\\\x95\x5C", "D:\\\x95\x5C\\"},
        {"D:\\\x95\x5C\\", "D:\\\x95\x5C\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(withTrailingBackslash(c.in), c.out) << c.in;
}

TEST(Text, LeadingNumbers) {
    EXPECT_DOUBLE_EQ(leadingNumber("2.42"), 2.42);
    EXPECT_DOUBLE_EQ(leadingNumber("2.41abc"), 2.41);
    EXPECT_DOUBLE_EQ(leadingNumber(""), 0);
    EXPECT_DOUBLE_EQ(leadingNumber("abc"), 0);
    EXPECT_DOUBLE_EQ(leadingNumber("0x10"), 0);
    EXPECT_DOUBLE_EQ(leadingNumber("inf"), 0);
    EXPECT_EQ(leadingInteger("2"), 2);
    EXPECT_EQ(leadingInteger("x"), 0);
}

TEST(Text, SplitAndJoin) {
    EXPECT_EQ(splitText("a|b|c", '|'), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(splitText("a||", '|'), (std::vector<std::string>{"a", "", ""}));
    EXPECT_EQ(joinTexts({"a", "b"}, "|"), "a|b");
}

TEST(Text, AnsiRoundTripThroughUtf16) {
    std::string gbk = "\xD6\xD0\xCE\xC4";  // 中文
    EXPECT_EQ(wideFromAnsi(gbk), L"\u4E2D\u6587");
    EXPECT_EQ(ansiFromWide(wideFromAnsi(gbk)), gbk);
}

}  // namespace
