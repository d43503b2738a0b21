#include "store/rank_samples.hpp"

#include <gtest/gtest.h>

#include "store/watches.hpp"
#include "temp_dir.hpp"

namespace delist {
namespace {

using test::TempDir;

const Text kKeyword = "连衣裙";
const DateTime kMove{2026, 12, 13, 20, 0, 0};  // a Sunday

DateTime hours_from_move(int hours) {
    return add_to_time(kMove, kHourUnit, hours);
}

RankRead rank_read(const std::vector<std::pair<Text, int>>& places, int pages = 2) {
    RankRead read;
    read.keyword = kKeyword;
    read.pages = pages;
    read.pages_read = pages;
    for (const auto& [id, rank] : places)
        read.places.push_back(
            {id, rank, (rank - 1) / kRankPageSize + 1, (rank - 1) % kRankPageSize + 1});
    return read;
}

void save_read(const std::filesystem::path& path, const DateTime& at,
               const std::vector<std::pair<Text, Text>>& delist_times) {
    SavedRead read;
    read.entry = kKeyword;
    read.started_at = read.ended_at = at;
    for (const auto& [id, delist] : delist_times) {
        ItemRow row;
        row.item_id = id;
        row.delist_time = delist;
        row.sales = "10";
        read.rows.push_back(row);
    }
    ReadStore reads(path);
    ASSERT_TRUE(reads.save(read)) << reads.error();
}

// The item's ranks count every read of its keyword, the first rank after the pages where it was
// not on them; the control is the keyword's items whose delisting hour stayed the same and that
// were on the pages; the old delisting hour comes from the latest of the item's daily samples
// and the saved reads before the move.
TEST(RankSamplesTest, EffectInputGathersTheItemTheControlAndTheOldSlot) {
    TempDir dir;
    const auto path = dir / "reads.sqlite";
    // 111 stays on Monday 09:00; 222 moves from Tuesday to Wednesday; 333 never reaches the
    // pages; 444, the item, delisted on Thursday before the move.
    save_read(path, hours_from_move(-100),
              {{"111", "2026-12-14 09:00:00"},
               {"222", "2026-12-15 09:00:00"},
               {"333", "2026-12-14 09:00:00"},
               {"444", "2026-12-10 18:00:00"}});
    save_read(path, hours_from_move(50),
              {{"111", "2026-12-21 09:00:00"},
               {"222", "2026-12-16 09:00:00"},
               {"333", "2026-12-21 09:00:00"}});
    RankStore store(path);
    ASSERT_TRUE(store.ok()) << store.error();
    ASSERT_TRUE(store.save(rank_read({{"111", 3}, {"222", 4}, {"444", 7}}), hours_from_move(-2)));
    ASSERT_TRUE(store.save(rank_read({{"111", 5}, {"222", 6}}), hours_from_move(3)));
    // Another keyword's read is not this one's.
    RankRead other = rank_read({{"444", 1}});
    other.keyword = "衬衫";
    ASSERT_TRUE(store.save(other, hours_from_move(4)));

    const int moved_to = week_minute(epoch_minute(kMove));
    auto input = store.effect_input(kKeyword, "444", kMove, moved_to);
    ASSERT_TRUE(input) << store.error();
    EXPECT_EQ(input->moved_from, 3 * 1440 + 18 * 60);  // Thursday 18:00
    EXPECT_EQ(input->moved_to, moved_to);
    ASSERT_EQ(input->item.ranks.size(), 2u);
    EXPECT_EQ(input->item.ranks[0].rank, 7);
    EXPECT_EQ(input->item.ranks[1].rank, rank_beyond(2));
    ASSERT_EQ(input->control.size(), 1u);
    EXPECT_EQ(input->control[0].slot, 9 * 60);
    ASSERT_EQ(input->control[0].samples.ranks.size(), 2u);
    EXPECT_EQ(input->control[0].samples.ranks[1].rank, 5);
    EXPECT_EQ(input->control[0].samples.sales.size(), 2u);

    // A daily sample after the saved read tells the newer delisting.
    ASSERT_TRUE(
        store.save_item_sample("444", hours_from_move(-30), 120, DateTime{2026, 12, 12, 7, 30, 0}));
    EXPECT_EQ(store.has_item_sample("444", hours_from_move(-28)), true);
    EXPECT_EQ(store.has_item_sample("444", hours_from_move(-2)), false);
    input = store.effect_input(kKeyword, "444", kMove, moved_to);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->moved_from, 5 * 1440 + 7 * 60 + 30);  // Saturday 07:30
    // Its sales: the saved read's and the sample's.
    ASSERT_EQ(input->item.sales.size(), 2u);
    EXPECT_EQ(input->item.sales[0].sales, 10);
    EXPECT_EQ(input->item.sales[1].sales, 120);
    EXPECT_EQ(store.keyword_of("111", kMove, 7), kKeyword);
    EXPECT_FALSE(store.keyword_of("555", kMove, 7));
}

TEST(RankSamplesTest, SamplesOlderThanNinetyDaysGoWhenANewReadIsKept) {
    TempDir dir;
    const auto path = dir / "reads.sqlite";
    RankStore store(path);
    ASSERT_TRUE(store.save(rank_read({{"111", 1}}), add_to_time(kMove, kDayUnit, -91)));
    ASSERT_TRUE(store.save(rank_read({{"111", 2}}), add_to_time(kMove, kDayUnit, -89)));
    ASSERT_TRUE(store.save_item_sample("111", add_to_time(kMove, kDayUnit, -95), 5, {}));
    ASSERT_TRUE(store.save(rank_read({{"111", 3}}), kMove));
    EXPECT_EQ(store.has_item_sample("111", add_to_time(kMove, kDayUnit, -95)), false);
    EXPECT_EQ(store.keyword_of("111", add_to_time(kMove, kDayUnit, -91), 1), std::nullopt);
    EXPECT_EQ(store.keyword_of("111", add_to_time(kMove, kDayUnit, -89), 1), kKeyword);
}

TEST(RankSamplesTest, WatchesKeepTheirRankReads) {
    TempDir dir;
    WatchStore store(dir / "reads.sqlite");
    Watch watch;
    watch.entry = kKeyword;
    watch.rank_every_hours = 2;
    const auto id = store.add(watch);
    ASSERT_TRUE(id) << store.error();
    EXPECT_EQ(store.get(*id)->rank_every_hours, 2);
    EXPECT_FALSE(store.get(*id)->last_rank_run);
    ASSERT_TRUE(store.record_rank_run(*id, kMove));
    EXPECT_EQ(store.get(*id)->last_rank_run, kMove);
}

}  // namespace
}  // namespace delist
