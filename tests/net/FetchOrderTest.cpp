#include "net/FetchOrder.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// One file at a time, in the order given; the files of `failing` do not arrive.
struct OrderCase {
    const char* name;
    std::vector<FetchMark> marks;
    std::set<std::size_t> failing;
    std::vector<std::size_t> asked;    // in order
    std::vector<std::size_t> dropped;  // never asked for
};

const FetchMark plain{}, g0{0, false}, last0{0, true}, g1{1, false}, last1{1, true};

OrderCase orderCases[] = {
    {"ungroupedInListOrder", {plain, plain, plain}, {}, {0, 1, 2}, {}},
    // As the stand-in and real manifests have it: info.ini first.
    {"lastFileAfterItsGroup", {last0, g0, g0, last1, g1}, {}, {1, 2, 0, 4, 3}, {}},
    {"aFailedFileDropsTheLast", {last0, g0, g0, last1, g1}, {2}, {1, 2, 4, 3}, {0}},
    {"aGroupOfItsLastFileAlone", {last0, plain}, {}, {0, 1}, {}},
    {"aFailedLastDropsNothingElse", {g0, last0, plain}, {1}, {0, 1, 2}, {}},
    {"twoLastFilesWaitTogether", {last0, g0, last0}, {}, {1, 0, 2}, {}},
    {"interleavedGroups", {g0, g1, last0, last1, g1}, {4}, {0, 2, 1, 4}, {3}},
};

class FetchOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(FetchOrderTest, LastFilesWaitForTheirWholeGroup) {
    const OrderCase& c = GetParam();
    FetchOrder order(c.marks);
    std::vector<std::size_t> asked, dropped;
    while (std::optional<std::size_t> index = order.next()) {
        asked.push_back(*index);
        order.finished(*index, !c.failing.count(*index), dropped);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(dropped, c.dropped);
}

INSTANTIATE_TEST_SUITE_P(Cases, FetchOrderTest, testing::ValuesIn(orderCases), CaseName());

// Several connections: a last file is held while a file of its group is out,
// and the connection that lands that file finds it ready.
TEST(FetchOrder, ALastFileWaitsForFilesStillOut) {
    FetchOrder order({last0, g0, g0});
    std::vector<std::size_t> dropped;
    EXPECT_EQ(order.next(), 1u);
    EXPECT_EQ(order.next(), 2u);
    EXPECT_EQ(order.next(), std::nullopt);
    order.finished(1, true, dropped);
    EXPECT_EQ(order.next(), std::nullopt);
    order.finished(2, true, dropped);
    EXPECT_EQ(order.next(), 0u);
    EXPECT_TRUE(dropped.empty());
}

TEST(FetchOrder, AStopTakesWhatIsLeftAndDropsTheLastFilesOfFailedGroups) {
    FetchOrder order({last0, g0, g0, plain});
    std::vector<std::size_t> dropped;
    EXPECT_EQ(order.next(), 1u);
    EXPECT_EQ(order.takeRest(), (std::vector<std::size_t>{2, 3}));
    order.finished(2, false, dropped);
    order.finished(1, true, dropped);
    EXPECT_EQ(dropped, std::vector<std::size_t>{0});
    EXPECT_EQ(order.next(), std::nullopt);
}

}  // namespace
