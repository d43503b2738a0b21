/*
 * Defines the unit words, declared in text_words.hpp, that the date and time texts in time.cpp
 * splice into the texts they build and read.
 */
#include "text/text_words.hpp"

namespace delist::words {

const char kYear[] = "年";
const char kMonth[] = "月";
const char kDay[] = "日";
const char kHour[] = "时";
const char kMinute[] = "分";
const char kSecond[] = "秒";
const char kDays[] = "天";

}  // namespace delist::words
