#include "core/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, TrimRemovesAsciiAndFullWidthSpacesOnly) {
    EXPECT_EQ(trimText("  a b  "), "a b");
    EXPECT_EQ(trimText("\xA1\xA1 a\xA1\xA1"), "a");
    EXPECT_EQ(trimText("\ta\t"), "\ta\t");
    EXPECT_EQ(trimText("   "), "");
    // 0xB0A1 is a character whose trail byte is A1: it must survive.
    EXPECT_EQ(trimText("\xB0\xA1"), "\xB0\xA1");
    // ... also before a lone A1: the last two bytes are no full-width space.
    EXPECT_EQ(trimText("\xB0\xA1\xA1"), "\xB0\xA1\xA1");
    EXPECT_EQ(trimText("\xA1\xA1\xB0\xA1\xA1\xA1 "), "\xB0\xA1");
    // A blank is never the trail byte of a character: it goes after a lone lead byte.
    EXPECT_EQ(trimText("\x81 "), "\x81");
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

TEST(Text, BackslashesAreFoundByCharacter) {
    struct Case {
        std::string text;
        size_t last;
    } cases[] = {
        {"", std::string::npos},
        {"a\\b", 1},
        {"\x95\x5C", std::string::npos},
        {"\\\x95\x5C", 0},
        {"\x95\x5C\\", 2},
        {"\x95", std::string::npos},  // a lone lead byte at the end
    };
    for (const Case& c : cases) EXPECT_EQ(findLastBackslash(c.text), c.last) << c.text;
    EXPECT_TRUE(lastCharacterIsBackslash("a\x95\x5C\\"));
    EXPECT_FALSE(lastCharacterIsBackslash("a\x95\x5C"));
}

TEST(Text, SortsByUnsignedBytes) {
    std::vector<std::string> texts{"\xB2", "b", "B", "a"};
    sortTextsAscending(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"B", "a", "b", "\xB2"}));
}

// Names such as 風 (EF 4C), 黃 (FC 53), 網 (BE 57) end in a byte that is an
// upper-case letter in ASCII: letter case never reaches inside a character.
TEST(Text, LetterCaseStepsOverTwoByteCharacters) {
    struct Case {
        std::string text, lowered;
    } cases[] = {{"\xEF\x4C", "\xEF\x4C"},
                 {"AB\xEF\x4C" "CD", "ab\xEF\x4C" "cd"},
                 {"\xFC\x53\xBE\x57Z", "\xFC\x53\xBE\x57z"},
                 {"\xB0\xA1X", "\xB0\xA1x"},
                 // A lead byte before a byte that cannot end a character stands alone.
                 {"\x81 A", "\x81 a"}};
    for (const Case& c : cases) EXPECT_EQ(lowerAscii(c.text), c.lowered) << c.text;
    EXPECT_TRUE(equalsNoCase("Ab\xEF\x4C", "aB\xEF\x4C"));
    EXPECT_FALSE(equalsNoCase("\xEF\x4C", "\xEF\x6C"));  // 風 is not 飈
    EXPECT_FALSE(equalsNoCase("\xEF\x6C", "\xEF\x4C"));
    EXPECT_TRUE(containsNoCase("x\xEF\x4C" "ABC", "abc"));
    EXPECT_FALSE(containsNoCase("\xEF\x4C", "l"));    // the trail byte 4C is no letter L
    EXPECT_FALSE(containsNoCase("\xEF\x6C", "\xEF\x4C"));
    EXPECT_FALSE(containsNoCase("\xD5\x41\x42", "ab"));  // a match never starts at a trail byte
    EXPECT_TRUE(containsNoCase("\xD5\x41\x41\x42", "ab"));
    EXPECT_TRUE(containsNoCase("abc", ""));
}

}  // namespace
