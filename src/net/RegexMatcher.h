#pragma once
// Regular expressions in the ECMAScript dialect over GBK text. Matching runs on
// UTF-16, so a GBK trail byte 0x5C is never taken for a backslash.
#include <regex>
#include <string>
#include <vector>

class RegexMatcher {
public:
    virtual ~RegexMatcher() = default;
    // False for an invalid pattern; executing it then finds nothing.
    virtual bool create(const std::string& pattern, bool ignoreCase = true, bool multiline = true, bool global = true);
    // Number of matches (only the first unless global), remembered as the count.
    virtual int execute(const std::string& text);
    int count() const { return int(matches_.size()); }
    // Group j of match i, both from 1 (group 0 is the whole match); empty for a
    // group that took no part or does not exist.
    std::string subMatch(int i, int j) const;

private:
    std::wregex expression_;
    bool valid_ = false;
    bool global_ = true;
    std::vector<std::vector<std::wstring>> matches_;  // per match: whole, groups...
    std::vector<std::vector<bool>> matched_;
};
