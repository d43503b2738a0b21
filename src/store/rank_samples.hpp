#pragma once
// Rank samples: where every item stood on a keyword's result pages at each rank read, and the
// own items' daily sales and delisting times, kept in the saved reads' database for 90 days.
// With the keyword's saved reads (which give the other items' delisting hours and sales) they
// are what the effect of a move is measured on.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "analysis/rank_effect.hpp"
#include "market/rank_read.hpp"
#include "store/saved_reads.hpp"

namespace delist {

class Database;

constexpr int kRankKeepDays = 90;

// The rank reads kept of a keyword: how many, and the latest one's time (Beijing).
struct RankTally {
    int reads = 0;
    std::optional<DateTime> latest;
};

class RankStore {
  public:
    // At the path, or in the database DELIST_DATABASE_URL names.
    explicit RankStore(const std::filesystem::path& path = default_reads_path(),
                       bool read_only = false);
    explicit RankStore(const StoreLocation& where, bool read_only = false);
    ~RankStore();
    RankStore(const RankStore&) = delete;
    RankStore& operator=(const RankStore&) = delete;

    bool ok() const { return db_ != nullptr; }
    const std::string& error() const { return error_; }

    // Keeps every place of the read, at `at` (Beijing time), in one transaction; samples older
    // than kRankKeepDays before it go. The read's id, or nothing when it could not be written.
    std::optional<std::int64_t> save(const RankRead& read, const DateTime& at);
    // An own item's sales and delisting time as read at `at`: one sample a day, the latest.
    bool save_item_sample(const Text& item_id, const DateTime& at,
                          std::optional<std::int64_t> sales, std::optional<DateTime> delist_at);
    // Whether the item has a sample on the day of `at` already.
    std::optional<bool> has_item_sample(const Text& item_id, const DateTime& at);
    std::optional<RankTally> tally(const Text& keyword);

    // The keyword whose rank reads found the item most often within `days` around `at`; nothing
    // when none did (error() empty) or reading failed.
    std::optional<Text> keyword_of(const Text& item_id, const DateTime& at, int days);
    // Every sample of the 7 days before the move and the 7 after: the item's ranks (the first
    // rank after the pages when it was not on them), its delisting hour before the move (its
    // daily samples, else the keyword's saved reads), its sales; the control: the keyword's
    // items whose delisting hour the saved reads give and that did not move in those 14 days.
    std::optional<EffectInput> effect_input(const Text& keyword, const Text& item_id,
                                            const DateTime& moved_at, int moved_to);

  private:
    bool fail(const std::string& what, const std::exception& failure);

    std::unique_ptr<Database> db_;
    std::string error_;
};

}  // namespace delist
