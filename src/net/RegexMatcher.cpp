#include "net/RegexMatcher.h"

#include "common/Text.h"

bool RegexMatcher::create(const std::string& pattern, bool ignoreCase, bool multiline, bool global) {
    matches_.clear();
    matched_.clear();
    global_ = global;
    auto flags = std::regex_constants::ECMAScript;
    if (ignoreCase) flags |= std::regex_constants::icase;
    if (multiline) flags |= std::regex_constants::multiline;
    try {
        expression_.assign(wideFromAnsi(pattern), flags);
        valid_ = true;
    } catch (const std::regex_error&) {
        valid_ = false;
    }
    return valid_;
}

int RegexMatcher::execute(const std::string& text) {
    matches_.clear();
    matched_.clear();
    if (!valid_) return 0;
    std::wstring wide = wideFromAnsi(text);
    try {
        for (auto it = std::wsregex_iterator(wide.begin(), wide.end(), expression_); it != std::wsregex_iterator(); ++it) {
            const std::wsmatch& m = *it;
            std::vector<std::wstring> groups;
            std::vector<bool> took;
            for (size_t g = 0; g < m.size(); ++g) {
                groups.push_back(m[g].str());
                took.push_back(m[g].matched);
            }
            matches_.push_back(std::move(groups));
            matched_.push_back(std::move(took));
            if (!global_) break;
        }
    } catch (const std::regex_error&) {
        // Too complex for the engine: treated as no match.
        matches_.clear();
        matched_.clear();
    }
    return count();
}

std::string RegexMatcher::subMatch(int i, int j) const {
    if (i < 1 || i > count() || j < 0) return {};
    const auto& groups = matches_[size_t(i - 1)];
    if (size_t(j) >= groups.size() || !matched_[size_t(i - 1)][size_t(j)]) return {};
    return ansiFromWide(groups[size_t(j)]);
}
