// Merging untrusted cookie texts (GBK): the input splits at its first newline into the cookie text and
// the answer's new cookies. Both arguments lose their spaces; the merged text holds no deleted
// cookie and no piece twice, and is also left in the first argument.

#include <cstdint>
#include <cstdlib>
#include <set>

#include "web/http_object_request.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A text ends at its first zero byte.
    const delist::Text input = delist::bytes_to_text(delist::Bytes(data, data + size));
    const std::size_t cut = input.find('\n');
    delist::Text cookies = input.substr(0, cut);
    delist::Text new_cookies = cut == delist::Text::npos ? delist::Text{} : input.substr(cut + 1);
    const delist::Text merged = delist::merge_cookies(cookies, new_cookies);
    check(merged == cookies);
    // Read as GBK: a space right after a lead byte is the second byte of a character.
    check(delist::find_text(new_cookies, " ") == -1);
    std::set<delist::Text> seen;
    for (const delist::Text& piece : delist::split_text(merged, "; ")) {
        check(piece.size() < 8 || piece.compare(piece.size() - 8, 8, "=deleted") != 0);
        if (!piece.empty()) check(seen.insert(piece).second);
    }
    return 0;
}
