#include "app/Log.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(Log, LineFormatAndTimeWithoutLeadingZeros) {
    std::vector<std::string> lines;
    setLogSink([&](const std::string& line) { lines.push_back(line); });
    logLine("\xD6\xF7\xB4\xB0\xBF\xDA");
    setLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, std::regex("Vandra:(.*) - (\\d+):(\\d+):(\\d+)")));
    EXPECT_EQ(match[1], "\xD6\xF7\xB4\xB0\xBF\xDA");
    for (int i = 2; i <= 4; ++i) {
        std::string part = match[i];
        EXPECT_TRUE(part == "0" || part[0] != '0') << part;
    }
    EXPECT_TRUE(std::regex_match(timeText(), std::regex("(0|[1-9]\\d?):(0|[1-9]\\d?):(0|[1-9]\\d?)")));
}

}  // namespace
