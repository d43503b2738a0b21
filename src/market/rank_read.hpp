#pragma once
// Where items stand on a keyword's result pages: the pages alone are read (the ids and their
// order are on them), so a read of N pages costs N requests and no item look-up.

#include <atomic>
#include <map>
#include <optional>
#include <vector>

#include "market/failure.hpp"

namespace delist {

// A result page shows this many items; an item's overall rank is (page - 1) * this + position.
constexpr int kRankPageSize = 40;
constexpr int kMaxRankPages = 100;

struct RankPlace {
    Text item_id;
    int rank = 0;      // overall, from 1
    int page = 0;      // from 1
    int position = 0;  // on its page, from 1
};

struct RankRead {
    Text keyword;
    int pages = 0;                  // asked for
    int pages_read = 0;             // answered with a result page
    std::vector<RankPlace> places;  // every item on the pages, first place of each, by rank
    std::vector<Failure> failures;
    std::map<Text, int> requests;  // by host ("name:port"), retries included

    // Nothing when the item is not on the pages read.
    std::optional<RankPlace> place_of(const Text& item_id) const;
};

// The rank worth of "not on the pages": one behind the last place they show.
inline int rank_beyond(int pages) {
    return pages * kRankPageSize + 1;
}

// Reads result pages 1..pages of the keyword one after another, each on its turn (politeness);
// a page that fails is named and the others still count.
RankRead read_ranks(const Text& keyword, int pages, bool gzip = false,
                    const std::atomic<bool>* cancel = nullptr);

}  // namespace delist
