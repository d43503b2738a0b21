/*
 * Checks the text and number helpers against tables of input and expected output, each test
 * running its cases through one or two helpers in a loop. The number readers take a leading
 * number, ignore what follows, fold full-width forms first and give 0 when nothing reads.
 * Conversions to a 32-bit int wrap modulo 2^32, while the 64-bit sales-count readers saturate or
 * refuse. The byte-array helpers count positions from 1 and use -1 for not found.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <optional>

#include "text/text.hpp"

namespace delist {
namespace {

// Folding goes character by character over the two-byte text, so a pair of bytes that straddles
// two characters is left alone, and a lone trailing byte as in "a\xA3" passes through unchanged.
TEST(FoldFullWidth, Cases) {
    const struct {
        Text text;
        Text expected;
    } cases[] = {
        {"１２３", "123"},
        {"ＡＢｚ", "ABz"},
        {"\xA3\xA1\xA3\xFE", "!~"},
        {"\xA1\xA1", " "},
        {"\xA1\xAB", "~"},
        {"\xA1\xEE\xA1\xEF", "**"},
        {"宝贝", "宝贝"},
        {"a\xA3", "a\xA3"},
        // B0 A3 is one character; the A3 A3 pair across the two characters is no full-width '#'.
        {"\xB0\xA3\xA3\xB1",
         "\xB0\xA3"
         "1"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fold_full_width(c.text), c.expected) << "text '" << c.text << "'";
    }
}

// Only a leading integer is read: "12.9" stops at the dot and "1,234" at the comma. Leading
// blanks, a sign and full-width digits are allowed, but a blank after the sign gives 0. Overflow
// wraps to 32 bits: 4294967297 is 2^32 + 1, so it gives 1, and 99999999999 less 23 × 2^32 leaves
// 1215752191.
TEST(TextToInt, Cases) {
    const struct {
        Text text;
        int expected;
    } cases[] = {
        {"12.9", 12},
        {"1,234", 1},
        {"-7件", -7},
        {"abc", 0},
        {"", 0},
        {"１２３", 123},
        {"－５", -5},
        {" \t+42", 42},
        {"\xA1\xA1"
         "8",
         8},
        {"- 5", 0},
        {"4294967297", 1},
        {"2147483648", INT_MIN},
        {"-2147483648", INT_MIN},
        {"99999999999", 1215752191},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_to_int(c.text), c.expected) << "text '" << c.text << "'";
    }
}

// Sales counts in 64 bits: past 2^31 nothing wraps, and an unread count is no 0.
TEST(SalesCounts, SixtyFourBitsAndNothingForNoCount) {
    // The lenient reader takes a leading number and saturates at the int64 maximum. read_count
    // takes only a plain non-negative whole number, with blanks allowed around it, and gives
    // nullopt for empty, signed, fractional, trailing-text or overflowing input.
    const struct {
        Text text;
        std::int64_t lenient;
        std::optional<std::int64_t> count;
    } cases[] = {
        {"5000000000", 5000000000LL, 5000000000LL},
        {" 42 ", 42, 42},
        {"0", 0, 0},
        {"999999999999999999", 999999999999999999LL, 999999999999999999LL},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max(), std::nullopt},
        {"", 0, std::nullopt},
        {"-3", -3, std::nullopt},
        {"12abc", 12, std::nullopt},
        {"1.5", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_to_int64(c.text), c.lenient) << c.text;
        EXPECT_EQ(read_count(c.text), c.count) << c.text;
    }
    // saturating_add clamps at either end of int64 instead of wrapping, and adds normally when the
    // sum fits.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(saturating_add(max - 1, 5), max);
    EXPECT_EQ(saturating_add(std::numeric_limits<std::int64_t>::min(), -1),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturating_add(5000000000LL, 5000000000LL), 10000000000LL);
}

// Unlike the number readers, is_all_digits allows no blanks, signs, full-width digits or embedded
// zero byte, and it is false for the empty text.
TEST(AllDigits, AsciiDigitsAloneAndAtLeastOne) {
    const std::pair<std::string, bool> cases[] = {
        {"0", true},
        {"0123456789", true},
        {"", false},
        {" 1", false},
        {"1 ", false},
        {"-1", false},
        {"+1", false},
        {"1.5", false},
        {"１", false},
        {"12a", false},
        {std::string("1\0", 2), false},
    };
    for (const auto& [text, digits] : cases) EXPECT_EQ(is_all_digits(text), digits) << text;
}

// A dangling exponent as in "1e" or "1e+" is dropped and the mantissa kept. inf, nan and hex
// prefixes read as 0, while an exponent too large for a double still gives infinity.
TEST(TextToNumber, Cases) {
    const struct {
        Text text;
        double expected;
    } cases[] = {
        {"3.5", 3.5}, {"-0.25x", -0.25}, {"1e3", 1000.0}, {"2.5E-2", 0.025}, {"1e", 1.0},
        {"1e+", 1.0}, {".5", 0.5},       {"5.", 5.0},     {"abc", 0.0},      {"", 0.0},
        {".", 0.0},   {"-", 0.0},        {"１．５", 1.5}, {"1,5", 1.0},      {"  +7", 7.0},
        {"inf", 0.0}, {"nan", 0.0},      {"0x10", 0.0},   {"12元", 12.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(text_to_number(c.text), c.expected) << "text '" << c.text << "'";
    }
    EXPECT_TRUE(std::isinf(text_to_number("1e999")));
}

// Values are truncated toward zero and then wrapped to 32 bits, so 2147483648.0 gives INT_MIN and
// -4294967297.0 gives -1. NaN, the infinities and values as large as 1e30 all give INT_MIN.
TEST(RealToInt, TruncatesAndWrapsWithoutOverflow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int expected;
    } cases[] = {
        {3.9, 3},
        {-3.9, -3},
        {0.0, 0},
        {-0.5, 0},
        {2147483647.9, INT_MAX},
        {-2147483648.9, INT_MIN},
        {2147483648.0, INT_MIN},
        {4294967297.0, 1},
        {-4294967297.0, -1},
        {1e30, INT_MIN},
        {nan, INT_MIN},
        {inf, INT_MIN},
        {-inf, INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(real_to_int(c.value), c.expected) << "value " << c.value;
    }
}

// hex_text shows its argument as an unsigned 32-bit pattern in upper case without leading zeros,
// so -1 is FFFFFFFF.
TEST(NumberTexts, IntAndHex) {
    EXPECT_EQ(int_to_text(6), "6");
    EXPECT_EQ(int_to_text(0), "0");
    EXPECT_EQ(int_to_text(-12), "-12");
    EXPECT_EQ(int_to_text(INT_MIN), "-2147483648");
    EXPECT_EQ(hex_text(10), "A");
    EXPECT_EQ(hex_text(255), "FF");
    EXPECT_EQ(hex_text(0), "0");
    EXPECT_EQ(hex_text(0xABCDEF), "ABCDEF");
    EXPECT_EQ(hex_text(-1), "FFFFFFFF");
    EXPECT_EQ(hex_text(INT_MIN), "80000000");
}

// Thirteen significant digits fit 1234567890123 in plain form. 1e13 would need fourteen, so it
// switches to exponent form, and so does anything below 0.0001. The exponent is signed and padded
// to three digits.
TEST(RealToText, ThirteenSignificantDigits) {
    const struct {
        double value;
        Text expected;
    } cases[] = {
        {3.5, "3.5"},
        {100.0, "100"},
        {0.25, "0.25"},
        {0.0, "0"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.3333333333333"},
        {2.0 / 3.0, "0.6666666666667"},
        {1234567890123.0, "1234567890123"},
        {1e13, "1e+013"},
        {1e15, "1e+015"},
        {1.5e20, "1.5e+020"},
        {1e100, "1e+100"},
        {0.0001, "0.0001"},
        {0.00001, "1e-005"},
        {-2.5e-7, "-2.5e-007"},
        {1e-300, "1e-300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(real_to_text(c.value), c.expected) << "value " << c.value;
    }
}

// Code 0 gives an empty text rather than a zero byte, and negative counts give empty results.
TEST(SmallTexts, CharFromCodeAndBlanks) {
    EXPECT_EQ(char_from_code(65), "A");
    EXPECT_EQ(char_from_code(0xB1), "\xB1");
    EXPECT_EQ(char_from_code(0), "");
    EXPECT_EQ(blank_text(3), "   ");
    EXPECT_EQ(blank_text(0), "");
    EXPECT_EQ(blank_text(-1), "");
    EXPECT_EQ(blank_bytes(3), Bytes(3, 0));
    EXPECT_EQ(blank_bytes(-2), Bytes{});
}

// Bytes become text only up to the first zero byte, while bytes_length still counts every byte.
TEST(TextAndBytes, ConvertAndCutAtZero) {
    EXPECT_EQ(bytes_to_text(Bytes{0x61, 0x00, 0x62}), "a");
    EXPECT_EQ(bytes_to_text(Bytes{0xB1, 0xA6}), "\xB1\xA6");
    EXPECT_EQ(bytes_to_text(Bytes{}), "");
    EXPECT_EQ(text_to_bytes("\xB1\xA6z"), (Bytes{0xB1, 0xA6, 'z'}));
    EXPECT_EQ(text_to_bytes(""), Bytes{});
    EXPECT_EQ(bytes_length(Bytes{1, 0, 2}), 3);
}

// bytes_mid(b, 2, 2) starts at the second byte, a start of 0 acts as 1, and lengths past the end
// are clipped. find_bytes gives the 1-based position of the first match, so {4} at the fifth byte
// gives 5, and it gives -1 when there is no match or either array is empty.
TEST(ByteArrays, LeftMidFind) {
    const Bytes b{1, 2, 0, 3, 4};
    EXPECT_EQ(bytes_left(b, 2), (Bytes{1, 2}));
    EXPECT_EQ(bytes_left(b, 10), b);
    EXPECT_EQ(bytes_left(b, -1), Bytes{});
    EXPECT_EQ(bytes_mid(b, 2, 2), (Bytes{2, 0}));
    EXPECT_EQ(bytes_mid(b, 0, 2), (Bytes{1, 2}));
    EXPECT_EQ(bytes_mid(b, 4, 10), (Bytes{3, 4}));
    EXPECT_EQ(bytes_mid(b, 9, 1), Bytes{});
    EXPECT_EQ(bytes_mid(b, 2, -1), Bytes{});

    EXPECT_EQ(find_bytes(b, Bytes{0, 3}), 3);
    EXPECT_EQ(find_bytes(b, Bytes{1}), 1);
    EXPECT_EQ(find_bytes(b, Bytes{4}), 5);
    EXPECT_EQ(find_bytes(b, Bytes{4, 5}), -1);
    EXPECT_EQ(find_bytes(b, Bytes{}), -1);
    EXPECT_EQ(find_bytes(Bytes{}, Bytes{1}), -1);
}

}  // namespace
}  // namespace delist
