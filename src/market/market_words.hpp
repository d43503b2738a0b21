#pragma once
// The marketplace's own markers and the market layer's Chinese words. Defined in
// market_words.cpp, the layer's one source compiled with the GBK execution character set, so they
// are the GBK bytes the marketplace's pages and the notice file carry. credit_level_text
// (market/lookups.hpp), all words, is defined there too.

namespace delist::words {

extern const char kTmallTitleEnd[];   // "天猫</title>": a Tmall item page
extern const char kSearchTitleEnd[];  // "_淘宝搜索": what ends a result page's title
extern const char kKeywordCaption[];  // "搜索关键词为: "
extern const char kNoticeBegin[];     // "////广告开始"
extern const char kNoticeEnd[];       // "////广告结束"
extern const char kNoticeKey[];       // "广告="
extern const char kStatusBegin[];     // "////开始"
extern const char kStatusEnd[];       // "////结束"
extern const char kStatusKey[];       // "状态="

}  // namespace delist::words
