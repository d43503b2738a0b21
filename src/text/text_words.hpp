#pragma once
// The Chinese words of the text primitives. Defined in text_words.cpp, the layer's one source
// compiled with the GBK execution character set, so they are GBK bytes at run time.

namespace delist::words {

extern const char kYear[];    // "年"
extern const char kMonth[];   // "月"
extern const char kDay[];     // "日"
extern const char kHour[];    // "时"
extern const char kMinute[];  // "分"
extern const char kSecond[];  // "秒"
extern const char kDays[];    // "天"

}  // namespace delist::words
