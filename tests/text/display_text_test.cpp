// Texts as shown: control characters made visible, long texts cut without splitting a character.

#include <gtest/gtest.h>

#include "text/display_text.hpp"

namespace delist {
namespace {

TEST(VisibleTextTest, ControlCharactersBecomeEscapesAndTheRestStays) {
    const struct {
        std::string utf8;
        std::string shown;
    } cases[] = {
        {"plain \xE5\xAE\x9D\xE8\xB4\x9D title", "plain \xE5\xAE\x9D\xE8\xB4\x9D title"},
        {"\x1B]0;owned\a\x1B[31mred", "\\e]0;owned\\a\\e[31mred"},
        {"row\r\nforged\trow", "row\\r\\nforged\\trow"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x01\x7F\b\v\f", "\\x01\\x7f\\b\\v\\f"},
        // The C1 controls in UTF-8 (a CSI among them); U+00A0 and after are characters.
        {"\xC2\x9B"
         "31m\xC2\x80\xC2\xA0",
         "\\u009b31m\\u0080\xC2\xA0"},
        {"back\\slash", "back\\slash"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(visible_text(c.utf8), c.shown) << c.shown;
}

TEST(ShortenedTest, LongTextsEndWithAnEllipsisAtACharacterBoundary) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string bao = "\xE5\xAE\x9D";
    const struct {
        std::string utf8;
        std::size_t max;
        std::string shown;
    } cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "ab" + ellipsis},
        {bao + bao + bao + bao, 3, bao + bao + ellipsis},
        {bao + "a", 2, bao + "a"},
        {"ab", 1, ellipsis},
        {"", 0, ""},
        {std::string(100000, 'n'), 160, std::string(159, 'n') + ellipsis},
    };
    for (const auto& c : cases) EXPECT_EQ(shortened(c.utf8, c.max), c.shown) << c.utf8.size();
}

}  // namespace
}  // namespace delist
