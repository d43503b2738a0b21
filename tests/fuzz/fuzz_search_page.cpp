// A search result page from an untrusted server: the ids taken from it are item ids only, each
// once and at most a hundred; the pager and the caption are cut without reading outside the page.

#include <cstdint>
#include <cstdlib>
#include <set>

#include "market/search_reader.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const delist::Text page(reinterpret_cast<const char*>(data), size);
    delist::TextList ids;
    const delist::DroppedIds dropped = delist::collect_item_ids(page, ids);
    check(dropped.invalid >= 0 && dropped.beyond_limit >= 0);
    check(static_cast<int>(ids.size()) <= delist::kMaxIdsPerPage);
    check(dropped.beyond_limit == 0 || static_cast<int>(ids.size()) == delist::kMaxIdsPerPage);
    for (const delist::Text& id : ids) check(delist::is_item_id(id));
    check(std::set<delist::Text>(ids.begin(), ids.end()).size() == ids.size());
    delist::next_page_address(page);
    delist::search_caption_of(page, size % 2 == 0);
    return 0;
}
