#include "app/Settings.h"
#include "common/Text.h"

#include <gtest/gtest.h>

namespace {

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

TEST(Text, AnsiRoundTripThroughUtf16) {
    std::string gbk = "\xD6\xD0\xCE\xC4";  // 中文
    EXPECT_EQ(wideFromAnsi(gbk), L"\u4E2D\u6587");
    EXPECT_EQ(ansiFromWide(wideFromAnsi(gbk)), gbk);
}

}  // namespace
