#include "core/AccountReplies.h"

#include <nlohmann/json.hpp>

#include <cmath>

LoginVerdict evaluateLoginReply(const std::string& replyText) {
    LoginVerdict verdict;
    nlohmann::json reply = nlohmann::json::parse(replyText, nullptr, false);
    if (!reply.is_object()) return verdict;
    auto msgid = reply.find("msgid");
    if (msgid == reply.end() || !msgid->is_number()) return verdict;
    double number = msgid->get<double>();
    if (!std::isfinite(number)) return verdict;
    // Compared as a double: a server's 1e22 does not fit any integer type.
    double code = std::trunc(number);
    if (code == 7) {
        verdict.kind = LoginVerdict::kWrongPassword;
    } else if (code == 12) {
        // A login without a key would look logged in and fail at every request.
        auto data = reply.find("data");
        if (data == reply.end() || !data->is_string() || data->get_ref<const std::string&>().empty()) return verdict;
        verdict.kind = LoginVerdict::kLoggedIn;
        verdict.authKey = data->get<std::string>();
    }
    return verdict;
}

std::optional<std::vector<std::pair<std::string, std::string>>> parseConfigListMembers(const std::string& utf8Reply) {
    using Json = nlohmann::ordered_json;
    Json reply = Json::parse(utf8Reply, nullptr, false);
    if (!reply.is_object()) return std::nullopt;
    auto data = reply.find("data");
    if (data == reply.end() || !data->is_string()) return std::nullopt;
    Json stored = Json::parse(data->get_ref<const std::string&>(), nullptr, false);
    if (!stored.is_object()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> members;
    for (auto member = stored.begin(); member != stored.end(); ++member) {
        if (!member.value().is_string()) return std::nullopt;
        members.emplace_back(member.key(), member.value().get<std::string>());
    }
    return members;
}
