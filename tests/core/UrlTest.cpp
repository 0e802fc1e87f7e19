#include "core/Url.h"

#include <gtest/gtest.h>

namespace {

TEST(Url, SplitsHostPortAndPath) {
    struct Case {
        std::string url, host;
        int port;
        std::string path;
    } cases[] = {
        {"http://WWW.Example.COM:8080/a/b.php?x=1&y=2", "www.example.com", 8080, "/a/b.php?x=1&y=2"},
        {"HTTP://host/path", "host", 80, "/path"},
        {"http://host", "host", 80, "/"},
        {"host:81/p?q", "host", 81, "/p?q"},
        {"Host", "host", 80, "/"},
        {"http://h:65535/", "h", 65535, "/"},
        // A written port that is no port is 0, never wrapped round or
        // taken in part (65616 would become 80 in 16 bits).
        {"http://h:65616/x", "h", 0, "/x"},
        {"http://h:0/", "h", 0, "/"},
        {"http://h:/", "h", 0, "/"},
        {"http://h:8o/", "h", 0, "/"},
        {"http://h:-1/", "h", 0, "/"},
        {"http://h:99999999999999999999/", "h", 0, "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlHost(c.url), c.host) << c.url;
        EXPECT_EQ(urlPort(c.url), c.port) << c.url;
        EXPECT_EQ(urlPath(c.url), c.path) << c.url;
    }
}

}  // namespace
