// Conversions between texts, numbers and byte arrays, and the byte-array operations.

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "text/text.hpp"

namespace delist {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Space plus the control range from '\t' to '\r' (tab, line feed, vertical tab, form feed,
// carriage return): the same set as isspace in the "C" locale, but with no locale lookup.
bool is_white(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::size_t skip_white(const Text& text, std::size_t i) {
    while (i < text.size() && is_white(text[i])) ++i;
    return i;
}

std::size_t skip_digits(const Text& text, std::size_t i) {
    while (i < text.size() && is_digit(text[i])) ++i;
    return i;
}

// Numbers are read and written the same way whatever locale the program runs in.
locale_t c_locale() {
    // Created on the first call and kept for the rest of the process. The static initialisation
    // runs once even when several threads make the first call together.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

// Walks the text in GBK units, so a trail byte is never taken for a lead byte. Bytes below 0x80
// are copied singly, and so is a lead byte that ends the text with no trail. A pair with lead 0xA3
// and trail 0xA1 to 0xFE becomes the single byte trail - 0x80, which lies in 0x21 to 0x7E; for
// example A3 B1 becomes 0x31, the digit '1'. Three pairs with lead 0xA1 map to ' ', '~' and '*'.
// Every other pair is copied unchanged.
Text fold_full_width(const Text& text) {
    Text out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80 || i + 1 == text.size()) {
            out += text[i];
            ++i;
            continue;
        }
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
            out += static_cast<char>(trail - 0x80);
        } else if (lead == 0xA1 && trail == 0xA1) {
            out += ' ';
        } else if (lead == 0xA1 && trail == 0xAB) {
            out += '~';
        } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
            out += '*';
        } else {
            out.append(text, i, 2);
        }
        i += 2;
    }
    return out;
}

namespace {

// Past the white space and a sign before a whole number; negative tells the sign.
std::size_t skip_sign(const Text& folded, bool& negative) {
    // Takes at most one sign, so "--5" stops after the first '-' and reads no digits.
    std::size_t i = skip_white(folded, 0);
    negative = false;
    if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) {
        negative = folded[i] == '-';
        ++i;
    }
    return i;
}

}  // namespace

// Folds first so that full-width digits and signs read like ASCII ones, then reads digits up to
// the first non-digit. A text with no digits gives 0. Overflow wraps modulo 2^32: "4294967297"
// gives 1. For a negative number, 0u - value followed by the int cast gives back the negative
// number: "-5" gives -5.
int text_to_int(const Text& text) {
    const Text folded = fold_full_width(text);
    bool negative = false;
    std::size_t i = skip_sign(folded, negative);
    // Unsigned arithmetic wraps modulo 2^32 without undefined behaviour.
    std::uint32_t value = 0;
    for (; i < folded.size() && is_digit(folded[i]); ++i) {
        value = value * 10u + static_cast<std::uint32_t>(folded[i] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

// Stops at kMax instead of wrapping: each step first checks that value * 10 + digit would stay at
// or below kMax, and past that it keeps kMax and reads no further digits. The sign is applied
// last, so a negative overflow gives -kMax.
std::int64_t text_to_int64(const Text& text) {
    const Text folded = fold_full_width(text);
    bool negative = false;
    std::size_t i = skip_sign(folded, negative);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < folded.size() && is_digit(folded[i]); ++i) {
        const int digit = folded[i] - '0';
        if (value > (kMax - digit) / 10) {
            value = kMax;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool is_all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Stricter than text_to_int64. It trims only spaces and tabs, takes no sign, does not fold
// full-width digits, and treats any inner non-digit as unreadable. "  0042\t" gives 42, while "1
// 2", "" and "-3" give nothing. A count of more than 18 characters gives nothing even when it has
// leading zeros, which keeps it at or below kMax.
std::optional<std::int64_t> read_count(const Text& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    // 18 digits always fit in int64.
    if (begin == end || end - begin > 18) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// __builtin_add_overflow (a GCC and Clang builtin) stores the wrapped sum and returns true on
// overflow. A sum can only overflow toward the side b pushes it, so the sign of b chooses the end:
// max + 1 gives max.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

// A difference overflows upward only when a negative b is subtracted, so b < 0 chooses max and
// anything else chooses min: min - 1 gives min.
std::int64_t saturating_subtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

// Reads only the longest leading number: an optional sign, digits, an optional point with digits,
// and an exponent only when the exponent has digits. "1e" reads 1, ".5" reads 0.5, and "+", "." or
// "abc" give 0.0. Because only this span reaches strtod, strtod's own extra forms stay out: "0x10"
// reads 0 and "inf" reads 0.
double text_to_number(const Text& text) {
    const Text folded = fold_full_width(text);
    const std::size_t begin = skip_white(folded, 0);
    std::size_t i = begin;
    if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) ++i;
    const std::size_t int_end = skip_digits(folded, i);
    bool any_digit = int_end > i;
    i = int_end;
    if (i < folded.size() && folded[i] == '.') {
        const std::size_t frac_end = skip_digits(folded, i + 1);
        any_digit = any_digit || frac_end > i + 1;
        i = frac_end;
    }
    if (!any_digit) return 0.0;
    if (i < folded.size() && (folded[i] == 'e' || folded[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < folded.size() && (folded[j] == '+' || folded[j] == '-')) ++j;
        const std::size_t exp_end = skip_digits(folded, j);
        if (exp_end > j) i = exp_end;
    }
    // The span holds only sign, digits, point and exponent, so strtod reads exactly it.
    const std::string number = folded.substr(begin, i - begin);
    // With the cached "C" locale, '.' is always the decimal point.
    return strtod_l(number.c_str(), nullptr, c_locale());
}

// Truncates toward zero. Values outside the int32 range keep the low 32 bits of the truncated
// value while that fits in int64; beyond that, and for NaN, the result is INT_MIN.
int real_to_int(double value) {
    if (std::isnan(value)) return INT_MIN;
    const double t = std::trunc(value);
    if (t >= -2147483648.0 && t <= 2147483647.0) return static_cast<int>(t);
    if (t >= -9223372036854775808.0 && t < 9223372036854775808.0) {
        // The value fits in long long, so the conversion is defined, and the uint32 cast keeps the
        // low 32 bits. For example, 3e9 becomes 3000000000, which as int is -1294967296.
        return static_cast<int>(static_cast<std::uint32_t>(static_cast<long long>(t)));
    }
    return INT_MIN;
}

Text int_to_text(int value) {
    return std::to_string(value);
}

// Writes at most 13 significant digits. std::to_chars' general format picks fixed or scientific
// notation and does not depend on the locale, and the 64-byte buffer is ample for 13 digits plus
// an exponent.
Text real_to_text(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
    Text out(buffer, result.ptr);
    // The exponent is written with at least three digits: 1e+015.
    const std::size_t e = out.find('e');
    // The exponent's digits begin two characters after 'e', past the sign. "1.5e-07" has two of
    // them, so one '0' is inserted to give "1.5e-007".
    if (e != Text::npos && e + 2 < out.size()) {
        const std::size_t digits = out.size() - (e + 2);
        if (digits < 3) out.insert(e + 2, 3 - digits, '0');
    }
    return out;
}

// The uint32 cast writes a negative value as its 32-bit two's complement: -1 gives "FFFFFFFF" and
// 255 gives "FF". Digits a to f are then raised to upper case by subtracting 32.
Text hex_text(int value) {
    char buffer[16];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint32_t>(value), 16);
    Text out(buffer, result.ptr);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c; });
    return out;
}

// Only the low 8 bits count: 0x141 gives "A". A zero byte gives the empty text, so a Text never
// holds a zero byte; 256 therefore gives "".
Text char_from_code(int code) {
    const auto byte = static_cast<unsigned char>(code);
    if (byte == 0) return {};
    return Text(1, static_cast<char>(byte));
}

Text blank_text(int n) {
    return n < 1 ? Text{} : Text(static_cast<std::size_t>(n), ' ');
}

Bytes text_to_bytes(const Text& text) {
    return Bytes(text.begin(), text.end());
}

// Stops at the first zero byte, keeping a Text free of zeros; for example the bytes 41 00 42 give
// "A".
Text bytes_to_text(const Bytes& bytes) {
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return Text(bytes.begin(), zero);
}

int bytes_length(const Bytes& bytes) {
    return static_cast<int>(bytes.size());
}

Bytes blank_bytes(int n) {
    return n < 1 ? Bytes{} : Bytes(static_cast<std::size_t>(n), 0);
}

Bytes bytes_left(const Bytes& bytes, int n) {
    const std::size_t k =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), bytes.size());
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(k));
}

// The 1-based position is clamped to the range 0 to size, and n is cut to what remains. With 5
// bytes, position 4 and n 10, s is 3 and k is min(10, 2) = 2, giving the last two bytes. A
// position of 0 or less starts at the first byte, and a position past the end gives nothing.
Bytes bytes_mid(const Bytes& bytes, int position, int n) {
    const std::size_t len = bytes.size();
    const auto s = static_cast<std::size_t>(std::clamp<long long>(
        static_cast<long long>(position) - 1, 0, static_cast<long long>(len)));
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), len - s);
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(s);
    return Bytes(first, first + static_cast<std::ptrdiff_t>(k));
}

// An empty pattern gives -1, not 1. A match gives its 1-based start: pattern 02 03 in 01 02 03
// gives 2.
int find_bytes(const Bytes& bytes, const Bytes& pattern) {
    if (pattern.empty()) return -1;
    const auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    if (it == bytes.end()) return -1;
    return static_cast<int>(it - bytes.begin()) + 1;
}

}  // namespace delist
