/*
 * Takes the notice and the status from the notice file: each is cut out of its marker block, then
 * from its key up to the next "&".
 */
#include "market/notice_file.hpp"

#include "market/market_words.hpp"

namespace delist {

Notice parse_notice(const Text& file) {
    const Text block_notice = text_between(file, words::kNoticeBegin, words::kNoticeEnd);
    const Text block_status = text_between(file, words::kStatusBegin, words::kStatusEnd);
    return {text_between(block_notice, words::kNoticeKey, "&"),
            text_between(block_status, words::kStatusKey, "&")};
}

}  // namespace delist
