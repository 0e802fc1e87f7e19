#include "net/FetchOrder.h"

FetchOrder::FetchOrder(const std::vector<FetchMark>& marks) : marks_(marks) {
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].group < 0) continue;
        Group& group = groups_[marks[i].group];
        if (marks[i].last) group.last.push_back(i);
        else ++group.waiting;
    }
    // A group of its last file alone has nothing to wait for.
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i].group >= 0 && marks[i].last && groups_[marks[i].group].waiting == 0) ready_.push_back(i);
    for (auto& [id, group] : groups_)
        if (group.waiting == 0) group.last.clear();
}

std::optional<std::size_t> FetchOrder::next() {
    // A released last file goes first: it completes its plug-in.
    if (readyAt_ < ready_.size()) return ready_[readyAt_++];
    while (next_ < marks_.size()) {
        std::size_t index = next_++;
        if (marks_[index].group < 0 || !marks_[index].last) return index;
    }
    return std::nullopt;
}

void FetchOrder::finished(std::size_t index, bool arrived, std::vector<std::size_t>& dropped) {
    const FetchMark& mark = marks_[index];
    if (mark.group < 0 || mark.last) return;
    Group& group = groups_[mark.group];
    if (!arrived) group.failed = true;
    if (--group.waiting == 0) release(group, dropped);
}

void FetchOrder::release(Group& group, std::vector<std::size_t>& dropped) {
    std::vector<std::size_t>& to = group.failed ? dropped : ready_;
    to.insert(to.end(), group.last.begin(), group.last.end());
    group.last.clear();
}

std::vector<std::size_t> FetchOrder::takeRest() {
    std::vector<std::size_t> rest;
    while (std::optional<std::size_t> index = next()) rest.push_back(*index);
    return rest;
}
