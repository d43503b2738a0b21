#include "cli/rows_input.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "cli/cli_run.hpp"

namespace delist::cli {

namespace {

// kMaxRows rows as read writes them (about 300 bytes each in JSON) fit with room; anything
// larger is no rows file (/dev/zero, a disk image) and is refused before it fills the memory.
constexpr std::size_t kMaxRowsFileBytes = std::size_t{512} << 20;

// All of in, or nothing when it holds more than limit bytes.
std::optional<std::string> read_at_most(std::istream& in, std::size_t limit) {
    std::string content;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        if (content.size() + static_cast<std::size_t>(in.gcount()) > limit) return std::nullopt;
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return content;
}

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

ReadDocument load_rows_file(const std::string& path) {
    const std::string name = path == "-" ? "standard input" : path;
    std::optional<std::string> content;
    if (path == "-") {
        content = read_at_most(std::cin, kMaxRowsFileBytes);
        if (std::cin.bad()) throw CliError(kExitFailure, "cannot read " + name);
    } else {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            throw CliError(kExitFailure, "cannot read " + path + ": " + std::strerror(errno));
        content = read_at_most(file, kMaxRowsFileBytes);
        if (file.bad()) throw CliError(kExitFailure, "cannot read " + path);
    }
    if (!content)
        throw CliError(kExitFailure, name + ": more than " +
                                         std::to_string(kMaxRowsFileBytes >> 20) +
                                         " MiB, too large for a rows file");
    try {
        return parse_rows_file(*content);
    } catch (const RowsFileError& e) {
        throw CliError(kExitFailure, name + ": " + e.what());
    }
}

std::optional<DateTime> parse_day(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
    DateTime day;
    day.year = std::stoi(text.substr(0, 4));
    day.month = std::stoi(text.substr(5, 2));
    day.day = std::stoi(text.substr(8, 2));
    const int days_in_month[] = {
        31, is_leap(day.year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The program's times run from year 100.
    if (day.year < 100 || day.month < 1 || day.month > 12 || day.day < 1 ||
        day.day > days_in_month[day.month - 1])
        return std::nullopt;
    return day;
}

// A time given on the command line lies in these years: a clock set to 9999 would store a
// watch's last run there, and the watch would never be due again.
constexpr int kFirstOptionYear = 2000;
constexpr int kLastOptionYear = 2100;

std::string out_of_range(const DateTime& t, const std::string& text) {
    if (t.year >= kFirstOptionYear && t.year <= kLastOptionYear) return {};
    return "out of range (years " + std::to_string(kFirstOptionYear) + " to " +
           std::to_string(kLastOptionYear) + "): " + text;
}

CLI::Validator day_validator() {
    return CLI::Validator(
        [](std::string& text) {
            const std::optional<DateTime> day = parse_day(text);
            return day ? out_of_range(*day, text) : "not a date (YYYY-MM-DD): " + text;
        },
        "YYYY-MM-DD");
}

void add_clock_options(CLI::App& command, ClockOptions& clock, const std::string& today_help) {
    CLI::Option* today =
        command.add_option("--today", clock.today, today_help)->check(day_validator());
    command
        .add_option("--now", clock.now,
                    "The time to count from, Beijing time (default: the marketplace's clock)")
        ->check(CLI::Validator(
            [](std::string& text) {
                const std::optional<DateTime> t = parse_minute_time(text);
                return t ? out_of_range(*t, text) : "not a time (YYYY-MM-DD HH:MM): " + text;
            },
            "\"YYYY-MM-DD HH:MM\""))
        ->excludes(today);
}

DateTime clock_now(const ClockOptions& clock) {
    if (!clock.now.empty()) return *parse_minute_time(clock.now);
    return clock.today.empty() ? marketplace_now() : *parse_day(clock.today);
}

}  // namespace delist::cli
