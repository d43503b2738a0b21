/*
 * visible_text walks the UTF-8 byte by byte and replaces control characters with escapes, leaving
 * all other bytes as they stand. shortened counts characters as UTF-8 sequences measured by
 * sequence_length and cuts a longer text at a sequence boundary.
 */
#include "text/display_text.hpp"

namespace delist {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The bytes of the UTF-8 sequence that starts at `at`, at least 1.
std::size_t sequence_length(std::string_view utf8, std::size_t at) {
    // A sequence is its first byte plus each following byte of the form 10xxxxxx, so malformed
    // input still advances by at least one byte.
    std::size_t end = at + 1;
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
    return end - at;
}

}  // namespace

std::string visible_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte == 0xC2 && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out += "\\u00";
                out += kHex[next >> 4];
                out += kHex[next & 15];
                ++i;
                continue;
            }
        }
        // Bytes from 0x20 up, except DEL, pass through; this includes every byte of multi-byte
        // sequences other than the C1 ones.
        if (byte >= 0x20 && byte != 0x7F) {
            out += utf8[i];
            continue;
        }
        switch (byte) {
            case 0x1B:
                out += "\\e";
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\v':
                out += "\\v";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\x";
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
        }
    }
    return out;
}

std::string shortened(std::string_view utf8, std::size_t max_characters) {
    std::size_t characters = 0;
    std::size_t keep = 0;  // bytes of the first max_characters - 1 characters
    for (std::size_t at = 0; at < utf8.size(); at += sequence_length(utf8, at)) {
        // keep is set to the start of the max_characters-th character, which is the byte length of
        // the characters before it. With max 3 and "abcd", keep is 2, and the fourth character
        // triggers a result of "ab…".
        if (characters + 1 == max_characters) keep = at;
        if (++characters > max_characters) {
            // With max_characters 0, any non-empty text becomes empty, with no ellipsis.
            std::string out(utf8.substr(0, max_characters == 0 ? 0 : keep));
            if (max_characters > 0) out += "\xE2\x80\xA6";
            return out;
        }
    }
    return std::string(utf8);
}

}  // namespace delist
