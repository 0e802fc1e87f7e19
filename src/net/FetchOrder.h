#pragma once
// The order in which a list of files is asked for when some file of a group
// must only land after all the others of its group did. A plug-in's info.ini
// names the version it has: written before the rest, it would make a plug-in
// with missing or old files look current, and no later run would fetch them.
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

struct FetchMark {
    int group = -1;     // -1: in no group
    bool last = false;  // asked for only once every other file of its group arrived
};

// Not thread-safe: the callers hold their own lock around it.
class FetchOrder {
public:
    explicit FetchOrder(const std::vector<FetchMark>& marks);

    // The next file to ask for: files in list order, each group's last file
    // as soon as its group has arrived. Nothing when none is ready right now
    // (a last file may still be released by a file that is out).
    std::optional<std::size_t> next();
    // Records the end of a file. A group's last file whose group cannot be
    // whole any more is never asked for: it is appended to dropped.
    void finished(std::size_t index, bool arrived, std::vector<std::size_t>& dropped);
    // Every file not asked for yet, as if each had failed (a stop); last
    // files whose groups are still out come later, through finished.
    std::vector<std::size_t> takeRest();

private:
    struct Group {
        int waiting = 0;  // files of the group, its last one aside, not finished yet
        bool failed = false;
        std::vector<std::size_t> last;  // a manifest may name one twice
    };
    void release(Group& group, std::vector<std::size_t>& dropped);

    std::vector<FetchMark> marks_;
    std::unordered_map<int, Group> groups_;
    std::vector<std::size_t> ready_;  // released last files, in the order released
    std::size_t readyAt_ = 0;
    std::size_t next_ = 0;
};
