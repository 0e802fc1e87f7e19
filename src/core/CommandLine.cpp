#include "core/CommandLine.h"

#include "core/Gbk.h"
#include "core/Text.h"

#include <algorithm>

std::vector<std::string> commandLineWords(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

namespace {

constexpr int kEditionCount = 3;
// How much of a word a refusal repeats: the report is no place for a whole command line.
constexpr size_t kShownWord = 64;

// The word's first kShownWord bytes, never half a GBK character.
std::string shown(const std::string& word) {
    size_t end = 0;
    while (end < word.size()) {
        size_t next = end + gbkCharacterWidth(word, end);
        if (next > kShownWord) return word.substr(0, end) + "…";
        end = next;
    }
    return word;
}

// "0", "1" or "2" exactly: no sign, blank, leading zero or trailing text.
std::optional<int> editionNumber(std::string_view text) {
    if (text.size() != 1 || text[0] < '0' || text[0] >= '0' + kEditionCount) return std::nullopt;
    return text[0] - '0';
}

}  // namespace

std::optional<UnattendedRequest> parseUnattendedRequest(const std::string& commandLine) {
    std::vector<std::string> words = commandLineWords(commandLine);
    if (std::none_of(words.begin(), words.end(), [](const std::string& w) { return equalsNoCase(w, kUpdateSwitch); }))
        return std::nullopt;
    UnattendedRequest request;
    bool updateSeen = false, editionSeen = false;
    auto refuse = [&](const std::string& why) {
        if (request.error.empty()) request.error = why;
    };
    for (const std::string& word : words) {
        if (equalsNoCase(word, kUpdateSwitch)) {
            if (updateSeen) refuse("重复的参数：" + shown(word));
            updateSeen = true;
        } else if (startsWithNoCase(word, kEditionSwitch)) {
            std::optional<int> edition = editionNumber(std::string_view(word).substr(sizeof kEditionSwitch - 1));
            if (editionSeen) refuse("重复的参数：" + shown(word));
            else if (!edition) refuse("游戏版本应为0、1或2：" + shown(word));
            editionSeen = true;
            if (edition && !request.edition) request.edition = edition;
        } else {
            refuse("无法识别的参数：" + shown(word));
        }
    }
    if (!request.error.empty()) request.edition.reset();
    return request;
}
