#include "store/sales_address_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "temp_dir.hpp"

namespace delist {
namespace {

const Text kShop = "http://127.0.0.1:9/info/item?itemId=123456789012";
const Text kTmall = "https://mdskip.tmall.com/core/initItemDetail.htm?itemId=223456789012";

TEST(SalesAddressStoreTest, KeepsAddressesForTheirTimeAcrossOpenings) {
    test::TempDir dir;
    std::int64_t now = 1'000'000;
    auto clock = [&now] { return now; };
    const auto path = dir / "addresses.sqlite";
    {
        SalesAddressStore addresses(path, 48, clock);
        ASSERT_TRUE(addresses.ok()) << addresses.error();
        EXPECT_EQ(addresses.source_of("123456789012"), std::nullopt);
        addresses.keep("123456789012", {false, "http://old.example/"});
        addresses.keep("123456789012", {false, kShop});
        addresses.keep("223456789012", {true, kTmall});
        addresses.keep("323456789012", {false, kShop});
        addresses.forget("323456789012");
    }
    SalesAddressStore addresses(path, 48, clock);
    auto address_of = [&](const Text& id) -> std::optional<Text> {
        const auto source = addresses.source_of(id);
        if (!source) return std::nullopt;
        return (source->tmall ? "tmall " : "shop ") + source->address;
    };
    const struct {
        std::int64_t at;
        std::optional<Text> shop;
        std::optional<Text> tmall;
    } cases[] = {
        {1'000'000, "shop " + kShop, "tmall " + kTmall},
        {1'000'000 + 48 * 3600 - 1, "shop " + kShop, "tmall " + kTmall},
        {1'000'000 + 48 * 3600, std::nullopt, std::nullopt},
        // A clock set back cannot make an address look fresh.
        {999'000, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        now = c.at;
        EXPECT_EQ(address_of("123456789012"), c.shop) << c.at;
        EXPECT_EQ(address_of("223456789012"), c.tmall) << c.at;
        EXPECT_EQ(address_of("323456789012"), std::nullopt) << c.at;
    }
    // Opened after their time, the old ones are gone from the file.
    now = 1'000'000 + 49 * 3600;
    addresses.keep("423456789012", {false, kShop});
    SalesAddressStore reopened(path, 48, clock);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT group_concat(item_id) FROM sales_addresses", -1, &count,
                       nullptr);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(count, 0)), "423456789012");
    sqlite3_finalize(count);
    sqlite3_close(db);
}

// The file is read back as untrusted input: a row another program (or a damaged disk) wrote is
// used only when it has the shape the store writes.
TEST(SalesAddressStoreTest, RowsOfAnotherShapeAreNotUsed) {
    test::TempDir dir;
    const auto path = dir / "addresses.sqlite";
    const std::int64_t now = 1'000'000;
    {
        SalesAddressStore create(path, 24, [] { return std::int64_t{1'000'000}; });
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string long_address = "http://127.0.0.1:9/" + std::string(kMaxSalesAddress, 'a');
    const struct {
        const char* id;
        std::string values;  // address, tmall, found_at
        bool used;
    } cases[] = {
        {"1", "'" + kShop + "', 0, " + std::to_string(now), true},
        {"2", "'" + kShop + "', 7, " + std::to_string(now), false},
        {"3", "'" + long_address + "', 0, " + std::to_string(now), false},
        {"4", "x'687474703a2f2f', 0, " + std::to_string(now), false},
        {"5", "'" + kShop + "', 0, " + std::to_string(now + 3600), false},
        {"6", "'" + kShop + "', 0, 'yesterday'", false},
    };
    for (const auto& c : cases) {
        const std::string sql =
            "INSERT INTO sales_addresses VALUES ('" + std::string(c.id) + "', " + c.values + ")";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    sqlite3_close(db);
    SalesAddressStore addresses(path, 24, [now] { return now; });
    for (const auto& c : cases) EXPECT_EQ(addresses.source_of(c.id).has_value(), c.used) << c.id;
}

TEST(SalesAddressStoreTest, AFileThatCannotBeUsedOnlyCostsTheSavings) {
    test::TempDir dir;
    std::ofstream(dir / "junk.sqlite") << "not a database, not at all, and long enough to tell";
    for (const auto& path : {dir / "junk.sqlite", dir / "file" / "below"}) {
        if (path.filename() == "below") std::ofstream(dir / "file") << "x";
        SalesAddressStore addresses(path);
        EXPECT_FALSE(addresses.ok()) << path;
        EXPECT_FALSE(addresses.error().empty());
        addresses.keep("123456789012", {false, kShop});
        addresses.forget("123456789012");
        EXPECT_EQ(addresses.source_of("123456789012"), std::nullopt);
    }
}

}  // namespace
}  // namespace delist
