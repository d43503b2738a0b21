#include "store/seller_level_store.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.hpp"

namespace delist {
namespace {

TEST(SellerLevelStoreTest, KeepsLevelsForTheirTimeAcrossOpenings) {
    test::TempDir dir;
    std::int64_t now = 1'000'000;
    auto clock = [&now] { return now; };
    {
        SellerLevelStore levels(dir / "levels.sqlite", 24, clock);
        ASSERT_TRUE(levels.ok()) << levels.error();
        EXPECT_EQ(levels.level_of("a"), std::nullopt);
        levels.keep("a", "5");
        levels.keep("b", "");  // a seller without a level is an answer too
        levels.keep("a", "6");
    }
    SellerLevelStore levels(dir / "levels.sqlite", 24, clock);
    const struct {
        std::int64_t at;
        std::optional<Text> a;
        std::optional<Text> b;
    } cases[] = {
        {1'000'000, "6", ""},
        {1'000'000 + 24 * 3600 - 1, "6", ""},
        {1'000'000 + 24 * 3600, std::nullopt, std::nullopt},
        // A clock set back cannot make a level look fresh.
        {999'000, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        now = c.at;
        EXPECT_EQ(levels.level_of("a"), c.a) << c.at;
        EXPECT_EQ(levels.level_of("b"), c.b) << c.at;
    }
    // Kept again, it is fresh again.
    now = 2'000'000;
    levels.keep("a", "7");
    EXPECT_EQ(levels.level_of("a"), "7");
}

TEST(SellerLevelStoreTest, AFileThatCannotBeUsedOnlyCostsTheSavings) {
    test::TempDir dir;
    std::ofstream(dir / "junk.sqlite") << "not a database, not at all, and long enough to tell";
    for (const auto& path : {dir / "junk.sqlite", dir / "file" / "below"}) {
        if (path.filename() == "below") std::ofstream(dir / "file") << "x";
        SellerLevelStore levels(path);
        EXPECT_FALSE(levels.ok()) << path;
        EXPECT_FALSE(levels.error().empty());
        levels.keep("a", "5");
        EXPECT_EQ(levels.level_of("a"), std::nullopt);
    }
}

}  // namespace
}  // namespace delist
