#pragma once
// Local date and time to the second; unit codes 1 year, 2 quarter, 3 month, 4 week, 5 day,
// 6 hour, 7 minute, 8 second (below 1 counts as 1, above 8 as 8), named by the constants below.

#include <compare>
#include <optional>

#include "text/text.hpp"

namespace delist {

constexpr int kYearUnit = 1;
constexpr int kQuarterUnit = 2;
constexpr int kMonthUnit = 3;
constexpr int kWeekUnit = 4;
constexpr int kDayUnit = 5;
constexpr int kHourUnit = 6;
constexpr int kMinuteUnit = 7;
constexpr int kSecondUnit = 8;

struct DateTime {
    int year = 100;  // the default value is the null time 100-01-01 00:00:00
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// The machine's local clock: for what the user's own calendar means (file names, log lines).
DateTime current_time();
// The marketplace's clock: Beijing time (UTC+8, no daylight saving since 1991), computed from UTC
// whatever zone the machine is set to. Every "now" compared with a time the marketplace gives
// (listing and delisting times) is this one. DELIST_NOW ("YYYY-MM-DD HH:MM", seconds allowed,
// Beijing time, years 2000 to 2100) sets it where the process first asks it, and it runs on from
// there: for scripts, and for a local marketplace whose clock has been moved on.
constexpr int kMarketUtcOffsetSeconds = 8 * 3600;
DateTime marketplace_now();
// Beijing time from the machine's clock alone, whatever DELIST_NOW says: the Open Platform
// checks its requests' timestamps against its own clock.
DateTime beijing_clock_time();
// "YYYY-MM-DD HH:MM" (seconds allowed) that exists; nothing otherwise.
std::optional<DateTime> parse_minute_time(const Text& text);
DateTime parse_time(const Text& text);
DateTime add_to_time(const DateTime& t, int unit, int n);
double time_difference(const DateTime& a, const DateTime& b, int unit);

int year_of(const DateTime& t);
int month_of(const DateTime& t);
int day_of(const DateTime& t);
int hour_of(const DateTime& t);
int minute_of(const DateTime& t);
int second_of(const DateTime& t);
// 0 = Sunday ... 6 = Saturday.
int weekday_of(const DateTime& t);

// "2026-12-12" and "2026-12-12 21:00:00", the form every time is written in.
Text format_date(const DateTime& t);
Text format_date_time(const DateTime& t);

Text cn_time_text(const Text& time_text);
Text remaining_time_text(const Text& time_text);
Text remaining_time_text(const Text& time_text, const DateTime& now);

}  // namespace delist
