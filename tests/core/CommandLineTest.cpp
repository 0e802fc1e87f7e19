#include "core/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(UnattendedRequest, WhatTheCommandLineAsks) {
    constexpr int kSettings = -1;  // the settings' own edition
    constexpr int kNormal = -2;    // no unattended update: a normal start
    constexpr int kRefused = -3;   // an unattended update that cannot run
    struct Case {
        const char* line;
        int outcome;
    } cases[] = {
        {"", kNormal},
        {"   ", kNormal},
        {"/grant-folder D:\\JX3\\", kNormal},
        // The edition switch alone asks for nothing.
        {"/edition:1", kNormal},
        {"/updates", kNormal},
        {"update", kNormal},
        {"/update", kSettings},
        {"  /UPDATE\t", kSettings},
        {"\"/update\"", kSettings},
        {"/update /edition:0", 0},
        {"/update /edition:2", 2},
        {"/Edition:1 /Update", 1},
        {"/update /EDITION:1", 1},
        {"/update /edition:3", kRefused},
        {"/update /edition:-1", kRefused},
        {"/update /edition:01", kRefused},
        {"/update /edition:1x", kRefused},
        {"/update /edition: 1", kRefused},
        {"/update /edition:", kRefused},
        {"/update /edition:\xD2\xBB", kRefused},  // a GBK character, not a digit
        {"/update /edition:1 /edition:1", kRefused},
        {"/update /edition:1 /edition:2", kRefused},
        {"/update /update", kRefused},
        {"/update /quiet", kRefused},
        {"/update \"\"", kRefused},
        {"/edition /update", kRefused},
    };
    for (const Case& c : cases) {
        std::optional<UnattendedRequest> request = parseUnattendedRequest(c.line);
        if (c.outcome == kNormal) {
            EXPECT_FALSE(request) << c.line;
            continue;
        }
        ASSERT_TRUE(request) << c.line;
        if (c.outcome == kRefused) {
            EXPECT_FALSE(request->error.empty()) << c.line;
            EXPECT_FALSE(request->edition) << c.line;
            continue;
        }
        EXPECT_EQ(request->error, "") << c.line;
        EXPECT_EQ(request->edition.value_or(kSettings), c.outcome) << c.line;
    }
}

TEST(UnattendedRequest, TheRefusalNamesTheWord) {
    EXPECT_NE(parseUnattendedRequest("/update /edition:7")->error.find("/edition:7"), std::string::npos);
    EXPECT_NE(parseUnattendedRequest("/update /silent")->error.find("/silent"), std::string::npos);
    // A long word is cut, on a character's edge.
    std::string word = "/" + std::string(61, 'x') + "\xD6\xD0\xCE\xC4";
    std::string error = parseUnattendedRequest("/update " + word)->error;
    EXPECT_NE(error.find("/" + std::string(61, 'x') + "\xD6\xD0…"), std::string::npos) << error;
    EXPECT_EQ(error.find("\xCE\xC4"), std::string::npos) << error;
    word = "/" + std::string(62, 'x') + "\xD6";  // a lead byte without its trail, at the end
    EXPECT_FALSE(parseUnattendedRequest("/update " + word)->error.empty());
}

}  // namespace
