/*
 * Builds a CLI11 validator whose range text is made once and used both in the error message and in
 * the shown type name.
 */
#include "cli/number_option.hpp"

#include <charconv>
#include <string>

namespace delist::cli {

CLI::Validator number_from_to(long long min, long long max) {
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) {
            long long value = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            // The whole text must parse: "+5", " 5" and "5k" all fail, and with a range of 0 to
            // 10, "-1" parses but falls below min.
            if (text.empty() || error != std::errc() || stop != end || value < min || value > max)
                return "must be a number from " + range + ", not \"" + text + "\"";
            return std::string{};
        },
        "NUMBER " + range);
}

}  // namespace delist::cli
