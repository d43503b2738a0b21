#pragma once
// Conversions between GBK texts and UTF-8, and the one percent-encoding rule.

#include "text/text.hpp"

namespace delist {

Text url_encode(const Text& text);
Text utf8_to_text(const Text& utf8);
Bytes utf8_bytes_to_gbk(const Bytes& utf8);
Bytes text_to_utf8(const Text& text);

// GBK text to UTF-8 and back as strings (the core's texts against what the programs read and
// write).
std::string utf8_of(const Text& text);
// Throws std::invalid_argument when utf8 is not valid UTF-8 or holds a zero character.
Text text_of_utf8(const std::string& utf8);
bool is_valid_utf8(const std::string& text);

}  // namespace delist
