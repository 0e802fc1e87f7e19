#include "core/ReplyHead.h"

#include <gtest/gtest.h>

namespace {

TEST(ReplyHead, StatusLengthAndConnection) {
    struct Case {
        const char* name;
        std::string head;
        bool read;
        int status;
        long long length;
        bool closeAfter;
    } cases[] = {
        {"kept alive", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: keep-alive\r\n", true, 200, 12, false},
        {"any case and blanks", "HTTP/1.1 404 Not Found\r\ncontent-LENGTH:\t 0 \r\nCONNECTION: Close\r\n", true, 404, 0,
         true},
        {"HTTP/1.0 ends the connection", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n", true, 200, 3, true},
        {"no length", "HTTP/1.1 200 OK\r\nServer: x\r\n", true, 200, -1, false},
        {"not a status line", "ICY 200 OK\r\nContent-Length: 3\r\n", true, 0, 3, false},
        {"four digits are no status", "HTTP/1.1 2000 OK\r\n", true, 0, -1, false},
        {"nor a leading zero", "HTTP/1.1 002 OK\r\n", true, 0, -1, false},
        {"the length at the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n", true, 200, 1000, false},
        {"a header name only ends at its colon", "HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\n", true, 200, -1, false},
        {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n", true, 200, 5,
         false},
        // A length that cannot be read in step makes the reply unreadable.
        {"above the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n", false, 0, 0, false},
        {"signed", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n", false, 0, 0, false},
        {"negative", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n", false, 0, 0, false},
        {"empty", "HTTP/1.1 200 OK\r\nContent-Length: \r\n", false, 0, 0, false},
        {"trailing text", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n", false, 0, 0, false},
        {"overflowing", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n", false, 0, 0, false},
        {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 500\r\n", false, 0, 0,
         false},
    };
    for (const Case& c : cases) {
        std::optional<ReplyHead> head = parseReplyHead(c.head, 1000);
        ASSERT_EQ(head.has_value(), c.read) << c.name;
        if (!head) continue;
        EXPECT_EQ(head->status, c.status) << c.name;
        EXPECT_EQ(head->contentLength, c.length) << c.name;
        EXPECT_EQ(head->closeAfter, c.closeAfter) << c.name;
    }
}

// Kept as sent (the record is what checks them before a request carries one).
TEST(ReplyHead, ValidatorsAsSent) {
    struct Case {
        const char* name;
        std::string head, etag, lastModified;
    } cases[] = {
        {"nginx", "HTTP/1.1 200 OK\r\nLast-Modified: Mon, 07 Dec 2026 10:00:00 GMT\r\nETag: \"6571a8e0-2a\"\r\n",
         "\"6571a8e0-2a\"", "Mon, 07 Dec 2026 10:00:00 GMT"},
        {"weak, any case", "HTTP/1.1 200 OK\r\netag:  W/\"x\" \r\n", "W/\"x\"", ""},
        {"the first of two", "HTTP/1.1 200 OK\r\nETag: \"a\"\r\nETag: \"b\"\r\n", "\"a\"", ""},
        {"none", "HTTP/1.1 200 OK\r\nX-ETag: \"a\"\r\n", "", ""},
    };
    for (const Case& c : cases) {
        std::optional<ReplyHead> head = parseReplyHead(c.head, 1000);
        ASSERT_TRUE(head) << c.name;
        EXPECT_EQ(head->etag, c.etag) << c.name;
        EXPECT_EQ(head->lastModified, c.lastModified) << c.name;
    }
}

TEST(ReplyHead, BodyNeverRunsPastTheAnnouncedLength) {
    struct Case {
        std::string_view piece;
        long long length, received;
        std::string_view kept;
    } cases[] = {
        {"abcdef", 10, 0, "abcdef"},
        {"abcdef", 10, 6, "abcd"},
        {"abcdef", 10, 10, ""},
        {"abcdef", 0, 0, ""},
        {"abcdef", -1, 1000, "abcdef"},  // no length: everything until the end
    };
    for (const Case& c : cases) EXPECT_EQ(bodyWithin(c.piece, c.length, c.received), c.kept) << c.piece;
}

}  // namespace
