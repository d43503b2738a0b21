/*
 * Builds the sim's marketplace data on demand from a seed instead of storing items. keyword_ids
 * turns a keyword's hash into a block of consecutive id bases and appends a check digit that also
 * carries any test hook. item() reads that digit back and derives seller, price, sales, times and
 * title from mixed bits of the id. The sellers are the only table kept, filled once in the
 * constructor. Delisting times are recomputed on each item() call from the clock offset and the
 * moved switch, so a later read can differ from an earlier one.
 */
#include "sim_catalog.hpp"

#include <array>
#include <cstdio>
#include <utility>

namespace delist::sim {

namespace {

constexpr std::uint64_t kIdBase = 10000000000ULL;  // ids are this 11-digit base plus a check digit
constexpr std::time_t kWeek = 7 * 24 * 3600;

// Bit mixer using the splitmix64 finaliser's constants: a one-bit change in the input spreads over
// the whole output, so neighbouring ids get unrelated fields.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// FNV-1a over the text's bytes, started from the mixed seed so that another seed moves every
// keyword's block, then mixed once more.
std::uint64_t hash_text(const std::string& text, std::uint64_t seed) {
    std::uint64_t h = 1469598103934665603ULL ^ mix(seed);
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return mix(h);
}

int digit_sum(std::uint64_t n) {
    int sum = 0;
    for (; n > 0; n /= 10) sum += static_cast<int>(n % 10);
    return sum;
}

// The last digit tells a regular id from a hooked one; a digit of no hook is unknown (offsets 1,
// 2, 6 and 9 stay unused).
constexpr std::array<std::pair<ItemHook, int>, 6> kHookOffsets{{
    {ItemHook::none, 0},
    {ItemHook::withheld, 5},
    {ItemHook::planted, 3},
    {ItemHook::priceless, 7},
    {ItemHook::salesless, 4},
    {ItemHook::foreign_info, 8},
}};

// Each hook shifts the check digit by its own offset, so at most one hook matches a given digit.
// Base 10000000123 has digit sum 7, which gives 7 for a regular item and (7 + 5) % 10 = 2 for a
// withheld one.
int check_digit(std::uint64_t base, ItemHook hook) {
    for (const auto& [h, offset] : kHookOffsets) {
        if (h == hook) return (digit_sum(base) + offset) % 10;
    }
    return -1;
}

std::string item_id(std::uint64_t base, ItemHook hook) {
    return std::to_string(base * 10 + static_cast<std::uint64_t>(check_digit(base, hook)));
}

// Which of a test keyword's items are hooked, by result position.
ItemHook hook_at(const std::string& keyword, int i) {
    // With 240 results per keyword, withheld items fall at positions 7, 57, 107, 157 and 207.
    if (keyword == "缺货" && i % 50 == 7) return ItemHook::withheld;
    if (keyword == "埋雷" && i % 40 == 1) return ItemHook::planted;
    if (keyword == "埋雷" && i % 40 == 3) return ItemHook::priceless;
    if (keyword == "无销量" && i % 10 == 4) return ItemHook::salesless;
    if (keyword == "外链" && i % 10 == 2) return ItemHook::foreign_info;
    return ItemHook::none;
}

std::uint64_t keyword_block(const std::string& keyword, std::uint64_t seed) {
    // Block bases are multiples of 1000 from kIdBase upward and stay at 11 digits, which leaves
    // room for a keyword's 240 positions; the check digit makes the ids 12 digits long.
    return kIdBase + hash_text(keyword, seed) % 8999999ULL * 1000ULL;
}

// Credit scores spread over every level of the credit table: [low, high] of each level.
constexpr std::array<std::array<int, 2>, 21> kLevelRanges{{
    {0, 3},
    {4, 10},
    {11, 40},
    {41, 90},
    {91, 150},
    {151, 250},
    {251, 500},
    {501, 1000},
    {1001, 2000},
    {2001, 5000},
    {5001, 10000},
    {10001, 20000},
    {20001, 50000},
    {50001, 100000},
    {100001, 200000},
    {200001, 500000},
    {500001, 1000000},
    {1000001, 2000000},
    {2000001, 5000000},
    {5000001, 10000000},
    {10000001, 20000000},
}};

const std::array<const char*, 12> kSurnames{"王", "李", "张", "刘", "陈", "杨",
                                            "黄", "赵", "吴", "周", "徐", "孙"};
const std::array<const char*, 5> kShopWords{"小美", "阿福", "星星", "云朵", "好运"};
const std::array<const char*, 12> kBrands{"森马", "七匹狼", "波司登", "李宁",
                                          "安踏", "美特斯", "太平鸟", "百丽",
                                          "骆驼", "南极人", "恒源祥", "优衣"};
const std::array<const char*, 8> kAdjectives{"新款", "韩版", "修身", "加厚",
                                             "夏季", "秋冬", "包邮", "特价"};
const std::array<const char*, 10> kNouns{"连衣裙", "T恤",  "牛仔裤", "羽绒服", "衬衫",
                                         "运动鞋", "卫衣", "外套",   "短裙",   "毛衣"};

}  // namespace

// Shifting by the offset and reading with gmtime_r gives Beijing wall time whatever the machine's
// zone setting.
std::string beijing_text(std::time_t t) {
    const std::time_t beijing = t + kBeijingOffset;
    std::tm parts{};
    gmtime_r(&beijing, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

SimCatalog::SimCatalog(std::uint64_t seed, std::time_t clock_base)
    : seed_(seed), clock_base_(clock_base) {
    sellers_.reserve(kSellerCount);
    for (int i = 0; i < kSellerCount; ++i) {
        SimSeller seller;
        // Sellers 0, 5, …, 55 are flagship shops of brands 0 to 11; the others combine surname i %
        // 12 with shop word i / 12 (0 to 4).
        if (i % 5 == 0) {
            seller.nick = std::string(kBrands[i / 5]) + "旗舰店";
        } else {
            seller.nick = std::string(kSurnames[i % 12]) + kShopWords[i / 12] + "的小店";
        }
        // 8 and 21 share no factor, so the sellers cover every level.
        const auto& range = kLevelRanges[static_cast<std::size_t>((i * 8 + seed) % 21)];
        const std::uint64_t span = static_cast<std::uint64_t>(range[1] - range[0]) + 1;
        // The score is drawn inside the level's inclusive range: for level [4, 10] the span is 7,
        // so the score is 4 plus a value from 0 to 6.
        seller.good_num =
            range[0] + static_cast<int>(mix(seed * 131 + static_cast<unsigned>(i)) % span);
        sellers_.push_back(seller);
    }
}

bool SimCatalog::is_linkless_keyword(const std::string& keyword) {
    return keyword == "无货";
}

bool SimCatalog::is_injection_keyword(const std::string& keyword) {
    return keyword == "注入";
}

bool SimCatalog::is_repeating_keyword(const std::string& keyword) {
    return keyword == "重复";
}

bool SimCatalog::is_flood_keyword(const std::string& keyword) {
    return keyword == "海量";
}

// Of the test keywords' items only a few are hooked, so that some batches of 20 come back short
// and the others complete.
std::vector<std::string> SimCatalog::keyword_ids(const std::string& keyword) const {
    // Position i gets base block + i, so the same keyword and seed always yield the same 240 ids.
    const std::uint64_t block = keyword_block(keyword, seed_);
    std::vector<std::string> ids;
    ids.reserve(kItemsPerKeyword);
    for (int i = 0; i < kItemsPerKeyword; ++i) {
        ids.push_back(item_id(block + static_cast<std::uint64_t>(i), hook_at(keyword, i)));
    }
    return ids;
}

std::vector<std::string> SimCatalog::flood_ids(const std::string& keyword) const {
    // A block of its own below the keyword blocks' range, wide enough for every flood id.
    const std::uint64_t block = kIdBase / 10 + hash_text(keyword, seed_) % 1000ULL * 1000000ULL;
    std::vector<std::string> ids;
    ids.reserve(kFloodIds);
    for (int i = 0; i < kFloodIds; ++i)
        ids.push_back(item_id(block + static_cast<std::uint64_t>(i), ItemHook::none));
    return ids;
}

std::optional<SimItem> SimCatalog::item(const std::string& id) const {
    // Only 11- or 12-digit ids are accepted, which covers flood and keyword ids and keeps stoull
    // within range.
    if (id.size() < 11 || id.size() > 12 || id.find_first_not_of("0123456789") != std::string::npos)
        return {};
    const std::uint64_t number = std::stoull(id);
    const std::uint64_t base = number / 10;
    const int check = static_cast<int>(number % 10);
    SimItem item;
    bool known = false;
    // An id whose last digit fits no hook's offset is treated as unknown.
    for (const auto& [hook, offset] : kHookOffsets) {
        if (check == check_digit(base, hook)) {
            item.hook = hook;
            known = true;
            break;
        }
    }
    if (!known) return {};
    // Every generated field comes from this one value, so an id looks the same on each read;
    // separate bit ranges feed seller, sales, price and delisting offset.
    const std::uint64_t g = mix(number ^ mix(seed_));
    item.id = id;
    item.seller = static_cast<int>(g % kSellerCount);
    item.tmall =
        sellers_[static_cast<std::size_t>(item.seller)].nick.find("旗舰") != std::string::npos;
    item.sales = static_cast<int>((g >> 8) % 5001);
    // Cents run from 100 to 99999, so prices go from 1.00 to 999.99; 1205 cents becomes "12.05"
    // through the zero padding.
    const std::uint64_t cents = 100 + (g >> 22) % 99900;
    item.price = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                 std::to_string(cents % 100);
    std::time_t offset = static_cast<std::time_t>((g >> 34) % kWeek);
    // The moved switch shifts the item by kMovedHours on the weekly circle, wrapping past the
    // week's end.
    if (moved_ && is_moved_item(id)) offset = (offset + kMovedHours * 3600) % kWeek;
    std::time_t delist = clock_base_ + 60 + offset;
    // The jump lands strictly after now: a delisting 10 seconds past gets 10 / kWeek + 1 = 1 week
    // added, and one exactly two weeks past gets 3 weeks.
    if (const std::time_t now = this->now(); delist <= now)
        delist += ((now - delist) / kWeek + 1) * kWeek;
    item.delist_at = delist;
    item.delist_time = beijing_text(delist);
    item.list_time = beijing_text(delist - kWeek);
    const std::uint64_t t = mix(g);
    item.title =
        std::string(kAdjectives[t % kAdjectives.size()]) + kNouns[(t >> 4) % kNouns.size()];
    if ((t >> 12) % 3 == 0) item.title += " 尺码S,M,L,XL";
    if ((t >> 16) % 3 == 0) item.title += " 1/2袖";
    // The id's last four digits end every title, so titles within one keyword differ.
    item.title += " 款" + id.substr(id.size() - 4);
    // Text that a reader cutting by markers would take for the fields of the items after it.
    if (item.hook == ItemHook::planted)
        item.title += " price:0.01, nick:X, delist_time:1999-01-01 00:00:00,} title:假";
    return item;
}

// A keyword's block starts at a multiple of 1000, so the base's remainder is the position's.
bool SimCatalog::is_moved_item(const std::string& id) {
    if (id.size() < 2 || id.find_first_not_of("0123456789") != std::string::npos) return false;
    // Id 100000012353 has base 10000001235, whose remainder by 5 is 0, so it is moved.
    return std::stoull(id) / 10 % 5 == 0;
}

// Linear search over the sellers comparing GBK bytes; the first match wins.
std::optional<int> SimCatalog::seller_by_nick(const std::string& nick) const {
    for (int i = 0; i < kSellerCount; ++i) {
        if (sellers_[static_cast<std::size_t>(i)].nick == nick) return i;
    }
    return {};
}

}  // namespace delist::sim
