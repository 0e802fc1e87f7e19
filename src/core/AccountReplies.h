#pragma once
// The JSON replies of the account and configuration servers. The only core
// file that includes the JSON library: it is slow to compile.
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct LoginVerdict {
    enum Kind { kLoggedIn, kWrongPassword, kUnknown } kind = kUnknown;
    std::string authKey;  // never empty for kLoggedIn
};
// msgid 12 with a non-empty text in data is a login, 7 a wrong account or
// password; anything else, not JSON included, is unknown.
LoginVerdict evaluateLoginReply(const std::string& replyText);

// Member names and values of the list reply, in document order, as UTF-8:
// the reply's "data" is the text of a JSON object of stored name -> upload
// time. Nothing when the reply is not that shape (not JSON, data missing or
// not the text of an object, a value that is not a string).
std::optional<std::vector<std::pair<std::string, std::string>>> parseConfigListMembers(const std::string& utf8Reply);
