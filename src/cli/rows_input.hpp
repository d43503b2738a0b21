#pragma once
// What the analysis commands read: a rows file written by `read` and the day the grid starts.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "store/read_document.hpp"
#include "text/time.hpp"

namespace delist::cli {

// The rows of FILE ("-" is standard input). Throws CliError naming the file and the line.
ReadDocument load_rows_file(const std::string& path);

// A YYYY-MM-DD date that exists, as the start of that day; nothing otherwise.
std::optional<DateTime> parse_day(const std::string& text);
// Accepts what parse_day takes within the years 2000 to 2100, as --now does.
CLI::Validator day_validator();
// The marketplace's clock, or the time a script fixes: --today (that day at 00:00) or --now
// ("YYYY-MM-DD HH:MM", Beijing time).
struct ClockOptions {
    std::string today;
    std::string now;
};
void add_clock_options(CLI::App& command, ClockOptions& clock, const std::string& today_help);
DateTime clock_now(const ClockOptions& clock);

}  // namespace delist::cli
