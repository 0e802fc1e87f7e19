// The list reply's names and values in the local code page; the JSON itself
// is read by the portable core.
#include "account/ConfigCloud.h"
#include "core/AccountReplies.h"
#include "net/Encoding.h"

std::optional<std::vector<std::pair<std::string, std::string>>> parseConfigListReply(const std::string& utf8Reply) {
    auto members = parseConfigListMembers(utf8Reply);
    if (!members) return std::nullopt;
    for (auto& [name, value] : *members) {
        name = ansiFromUtf8(name);
        value = ansiFromUtf8(value);
    }
    return members;
}
