// An item page and its information answer from an untrusted server: the sales address is cut
// from the page, and the sales from the answer are digits or nothing.

#include <cstdint>
#include <cstdlib>

#include "market/item_page.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const delist::Text text(reinterpret_cast<const char*>(data), size);
    const delist::SalesSource source = delist::sales_source(text);
    check(source.address.size() <= text.size());
    for (bool tmall : {false, true}) {
        const delist::Text sales = delist::sales_from_answer(text, tmall);
        for (char c : sales) check(c >= '0' && c <= '9');
    }
    return 0;
}
