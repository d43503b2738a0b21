#pragma once
// The sim's deterministic marketplace: which items a keyword lists and what each item and seller
// looks like. Everything follows from the keyword, the item id and the seed; times count from the
// sim's start.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace delist::sim {

// The marketplace's clock is Beijing time (UTC+8) whatever zone the sim's machine is set to.
constexpr std::time_t kBeijingOffset = 8 * 3600;
// "YYYY-MM-DD HH:MM:SS" in Beijing time.
std::string beijing_text(std::time_t t);

// The test keywords' hostile items; the hook is carried by the id's check digit.
enum class ItemHook {
    none,
    withheld,      // "缺货": a list answer leaves out the first such item of the call
    planted,       // "埋雷": the title holds the markers of other fields
    priceless,     // "埋雷": list answers leave out the price
    salesless,     // "无销量": the information address answers 404
    foreign_info,  // "外链": the item page names a foreign information address
};

struct SimItem {
    std::string id;  // decimal item id
    int seller = 0;  // index into the seller table
    std::string title;
    std::string price;          // "12.00"
    std::string list_time;      // "YYYY-MM-DD HH:MM:SS", Beijing time
    std::string delist_time;    // list_time + 7 days
    std::time_t delist_at = 0;  // the same, UTC seconds
    int sales = 0;
    bool tmall = false;  // sold in a flagship (Tmall) shop
    ItemHook hook = ItemHook::none;
};

struct SimSeller {
    std::string nick;  // GBK
    int good_num = 0;
};

// Texts are GBK unless named otherwise.
class SimCatalog {
  public:
    static constexpr int kItemsPerKeyword = 240;
    static constexpr int kSellerCount = 60;

    SimCatalog(std::uint64_t seed, std::time_t clock_base);

    // Every item id the keyword lists, in result order.
    std::vector<std::string> keyword_ids(const std::string& keyword) const;
    // Pages of this keyword carry their items only in the summary/link form.
    static bool is_linkless_keyword(const std::string& keyword);
    // Pages of this keyword list texts that are not item ids among the items.
    static bool is_injection_keyword(const std::string& keyword);
    // Every page of this keyword lists the first page's items and links to itself.
    static bool is_repeating_keyword(const std::string& keyword);
    // Each page of this keyword lists kFloodIds ids.
    static bool is_flood_keyword(const std::string& keyword);
    static constexpr int kFloodIds = 100000;
    // The ids a flood page lists.
    std::vector<std::string> flood_ids(const std::string& keyword) const;

    std::optional<SimItem> item(const std::string& id) const;
    // Switched on, every fifth item of a keyword (result positions 0, 5, 10, ...) delists
    // kMovedHours later on the weekly circle, as if it had been relisted: the marketplace changes
    // between two reads.
    static constexpr int kMovedHours = 3;
    void set_moved(bool moved) { moved_ = moved; }
    bool moved() const { return moved_; }
    // Whether the switch moves this item.
    static bool is_moved_item(const std::string& id);
    const SimSeller& seller(int index) const { return sellers_[index]; }

    // The marketplace's clock: the machine's, moved on by advance_clock (tests let a week pass
    // in seconds). Items relist every week: their delisting is the next turn after now.
    std::time_t now() const { return std::time(nullptr) + clock_offset_.load(); }
    void advance_clock(std::time_t seconds) { clock_offset_ += seconds; }
    std::optional<int> seller_by_nick(const std::string& nick) const;

  private:
    std::uint64_t seed_;
    std::time_t clock_base_;
    std::vector<SimSeller> sellers_;
    std::atomic<bool> moved_{false};
    std::atomic<std::time_t> clock_offset_{0};
};

}  // namespace delist::sim
