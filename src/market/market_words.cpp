/*
 * Holds the marker texts the page readers search for, and turns a seller's good-rating count into
 * its credit level text.
 */
#include "market/market_words.hpp"

#include <array>

#include "market/lookups.hpp"

namespace delist {

namespace words {

const char kTmallTitleEnd[] = "天猫</title>";
const char kSearchTitleEnd[] = "_淘宝搜索";
const char kKeywordCaption[] = "搜索关键词为: ";
const char kNoticeBegin[] = "////广告开始";
const char kNoticeEnd[] = "////广告结束";
const char kNoticeKey[] = "广告=";
const char kStatusBegin[] = "////开始";
const char kStatusEnd[] = "////结束";
const char kStatusKey[] = "状态=";

}  // namespace words

Text credit_level_text(int score) {
    struct Level {
        int upper;
        const char* text;
    };
    static const std::array<Level, 20> levels{{
        {3, "无等级"},       {10, "一心"},        {40, "二心"},        {90, "三心"},
        {150, "四心"},       {250, "五心"},       {500, "一钻"},       {1000, "二钻"},
        {2000, "三钻"},      {5000, "四钻"},      {10000, "五钻"},     {20000, "一皇冠"},
        {50000, "二皇冠"},   {100000, "三皇冠"},  {200000, "四皇冠"},  {500000, "五皇冠"},
        {1000000, "一金冠"}, {2000000, "二金冠"}, {5000000, "三金冠"}, {10000000, "四金冠"},
    }};
    // A negative count gets a fixed message text instead of a level.
    if (score < 0) return "请输入整数";
    // The first level whose upper bound is at least the score wins: a score of 3 takes the first
    // entry, 4 the second, and 45 the one bounded by 90; anything above 10000000 falls through to
    // the final text.
    for (const Level& level : levels) {
        if (score <= level.upper) return level.text;
    }
    return "五金冠";
}

}  // namespace delist
