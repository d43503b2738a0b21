// Rank reads against the test program's market-sim: the pages alone, each item's first place.

#include "market/rank_read.hpp"

#include <gtest/gtest.h>

#include "sim_environment.hpp"

namespace delist {
namespace {

TEST(RankReadTest, ReadsOnlyThePagesAndPlacesEveryItemByPageAndPosition) {
    const std::string keyword = "连衣裙";
    const auto ids = test_sim().catalog().keyword_ids(keyword);
    for (const int pages : {1, 3}) {
        test_sim().reset_requests();
        const RankRead read = read_ranks(keyword, pages);
        EXPECT_EQ(test_sim().requests(), pages) << "no item look-ups";
        EXPECT_EQ(read.requests.begin()->second, pages);
        EXPECT_EQ(read.pages_read, pages);
        EXPECT_TRUE(read.failures.empty());
        ASSERT_EQ(read.places.size(), static_cast<std::size_t>(pages * kRankPageSize));
        for (std::size_t i = 0; i < read.places.size(); ++i) {
            EXPECT_EQ(read.places[i].item_id, ids[i]);
            EXPECT_EQ(read.places[i].rank, static_cast<int>(i) + 1);
        }
    }
    const RankRead read = read_ranks(keyword, 3);
    const auto place = read.place_of(ids[85]);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->rank, 86);
    EXPECT_EQ(place->page, 3);
    EXPECT_EQ(place->position, 6);
    EXPECT_FALSE(read.place_of(ids[120])) << "not in the first 3 pages";
}

// A page the marketplace will not show is named and the pages before it still count; a page
// listing the first page's items again adds no place.
TEST(RankReadTest, AFailedOrRepeatedPageLeavesTheOtherPlaces) {
    test_sim().set_block(sim::SimBlock::kSlider, 1);
    const RankRead blocked = read_ranks("连衣裙", 2);
    test_sim().set_block(sim::SimBlock::kNone);
    EXPECT_EQ(blocked.pages_read, 1);
    ASSERT_EQ(blocked.failures.size(), 1u);
    EXPECT_EQ(blocked.failures[0].kind, FailureKind::blocked);
    EXPECT_EQ(blocked.places.size(), static_cast<std::size_t>(kRankPageSize));

    const RankRead repeated = read_ranks("重复", 2);
    EXPECT_EQ(repeated.pages_read, 2);
    EXPECT_EQ(repeated.places.size(), static_cast<std::size_t>(kRankPageSize));
    EXPECT_EQ(repeated.places.back().page, 1);
}

}  // namespace
}  // namespace delist
