#include "market/notice_file.hpp"

namespace delist {

Notice parse_notice(const Text& file) {
    const Text block_notice = text_between(file, "////广告开始", "////广告结束");
    const Text block_status = text_between(file, "////开始", "////结束");
    return {text_between(block_notice, "广告=", "&"), text_between(block_status, "状态=", "&")};
}

}  // namespace delist
