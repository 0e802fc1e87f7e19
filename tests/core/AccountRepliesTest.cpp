#include "core/AccountReplies.h"

#include <gtest/gtest.h>

namespace {

TEST(LoginReply, OnlyCode12WithAKeyLogsIn) {
    struct Case {
        const char* reply;
        LoginVerdict::Kind kind;
        const char* key;
    } cases[] = {
        {R"({"msgid":12,"data":"abc=="})", LoginVerdict::kLoggedIn, "abc=="},
        {R"({"data":"k","msgid":12.9})", LoginVerdict::kLoggedIn, "k"},
        {R"({"msgid":7})", LoginVerdict::kWrongPassword, ""},
        {R"({"msgid":7.5,"data":"k"})", LoginVerdict::kWrongPassword, ""},
        {R"({"msgid":12})", LoginVerdict::kUnknown, ""},
        {R"({"msgid":12,"data":""})", LoginVerdict::kUnknown, ""},
        {R"({"msgid":12,"data":42})", LoginVerdict::kUnknown, ""},
        {R"({"msgid":12,"data":null})", LoginVerdict::kUnknown, ""},
        {R"({"msgid":"12","data":"k"})", LoginVerdict::kUnknown, ""},
        {R"({"msgid":true,"data":"k"})", LoginVerdict::kUnknown, ""},
        {R"({"msgid":{},"data":"k"})", LoginVerdict::kUnknown, ""},
        {R"({"msgid":5,"data":"k"})", LoginVerdict::kUnknown, ""},
        {R"({"msgid":5555555555555555555553,"data":"k"})", LoginVerdict::kUnknown, ""},
        {R"({"msgid":-1e300,"data":"k"})", LoginVerdict::kUnknown, ""},
        {R"({"data":"k"})", LoginVerdict::kUnknown, ""},
        {R"([12,"k"])", LoginVerdict::kUnknown, ""},
        {"<html>502</html>", LoginVerdict::kUnknown, ""},
        {"", LoginVerdict::kUnknown, ""},
    };
    for (const Case& c : cases) {
        LoginVerdict verdict = evaluateLoginReply(c.reply);
        EXPECT_EQ(verdict.kind, c.kind) << c.reply;
        EXPECT_EQ(verdict.authKey, c.key) << c.reply;
    }
}

}  // namespace
