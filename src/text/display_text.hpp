#pragma once
// UTF-8 texts from the marketplace as they are shown: control characters made visible, so a
// title cannot recolour a terminal or forge a line, and long texts cut to a bound.

#include <cstddef>
#include <string>
#include <string_view>

namespace delist {

// C0 controls and DEL as C escapes ("\e", "\n", "\r", "\t", "\x01", ...), the C1 controls
// U+0080 ... U+009F as "\u0080" ...; everything else as it stands.
std::string visible_text(std::string_view utf8);

// At most max_characters characters (UTF-8 sequences): a longer text keeps its first
// max_characters - 1 and ends with "…". A sequence is never split.
std::string shortened(std::string_view utf8, std::size_t max_characters);

}  // namespace delist
