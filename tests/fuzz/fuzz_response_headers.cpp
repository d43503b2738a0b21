// Reading an untrusted response header block as the request-object routine does: its lines, the
// cookies it sets merged into a cookie text, and its redirect address. The header sink drops
// zero bytes, so the block holds none.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "web/http_object_request.hpp"
#include "web/response_headers.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

bool ends_with(const delist::Text& text, const delist::Text& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    delist::Text block(reinterpret_cast<const char*>(data), size);
    block.erase(std::remove(block.begin(), block.end(), '\0'), block.end());
    delist::ObjectRequestOptions options;
    options.cookies = "a=1; b=2";
    options.response_headers = delist::header_lines_of(block);
    check(options.response_headers.empty() || ends_with(options.response_headers, "\r\n"));
    delist::scan_response_headers(options);
    check(options.new_cookies.empty() || ends_with(options.new_cookies, "; "));
    delist::merge_cookies(options.cookies, options.new_cookies);
    return 0;
}
