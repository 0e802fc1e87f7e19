#include "net/Digest.h"
#include "net/Encoding.h"
#include "net/Machine.h"
#include "net/Workers.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <regex>

namespace {

TEST(UrlEncode, EscapesTheSpecialSetAndGbk) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abcXYZ019", "abcXYZ019"},
        {"a b", "a b"},
        {"\t\n\r", "%09%0A%0D"},
        {"`~!@#$%^&*()", "%60%7E%21%40%23%24%25%5E%26%2A%28%29"},
        {"-_=+[{]};:'", "%2D%5F%3D%2B%5B%7B%5D%7D%3B%3A%27"},
        {"\\|,<.>/?\"", "%5C%7C%2C%3C%2E%3E%2F%3F%22"},
        {"\xD6\xD0", "%E4%B8%AD"},  // 中
        {"a\xD6\xD0.b", "a%E4%B8%AD%2Eb"},
        {"\x01\x7F", "\x01\x7F"},
    };
    for (const Case& c : cases) EXPECT_EQ(urlEncode(c.in), c.out) << c.in;
}

TEST(Utf8, ConvertsBothWays) {
    EXPECT_EQ(textOf(utf8FromAnsi("\xD6\xD0" "a")), "\xE4\xB8\xAD" "a");
    EXPECT_EQ(ansiFromUtf8(std::string("\xE4\xB8\xAD" "a\0", 5)), "\xD6\xD0" "a");
    EXPECT_EQ(ansiFromUtf8(Bytes{}), "");
}

TEST(HashHex, StandardDigestsInLowerCase) {
    struct Case {
        std::string input;
        DigestAlgorithm algorithm;
        std::string digest;
    } cases[] = {
        {"", DigestAlgorithm::Md5, "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", DigestAlgorithm::Md5, "900150983cd24fb0d6963f7d28e17f72"},
        {"", DigestAlgorithm::Sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", DigestAlgorithm::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    };
    for (const Case& c : cases) EXPECT_EQ(hashHex(c.input, c.algorithm), c.digest) << c.input;
}

TEST(Machine, MacAddressTextAndWorkers) {
    EXPECT_TRUE(std::regex_match(primaryMacAddress(), std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}")));
    std::atomic<int> ran{0};
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(startWorker([&] {
                  ran = 42;
                  SetEvent(done);
              }),
              0u);
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ran, 42);
    CloseHandle(done);
}

}  // namespace
