/*
 * Checks the DateTime helpers: parsing, calendar arithmetic, differences and the texts built from
 * them. January 1 of year 100 at midnight is both the default value and what every rejected parse
 * returns, and 9999-12-31 is the other end that arithmetic is held to. As the tables show, unit
 * codes run from 1 for years through 2 quarters, 3 months, 4 weeks, 5 days, 6 hours and 7 minutes
 * to 8 seconds. Clock tests run under a ZoneScope for a named zone and compare clock readings with
 * UTC.
 */
#include "text/time.hpp"

#include "../machine_zones.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace delist {
namespace {

// The lower end of the range; parse_time returns it for any text it rejects, so it serves as the
// null time.
const DateTime null_time{100, 1, 1, 0, 0, 0};

// Prints every field, so a failing case in the tables reads as a date and time.
std::string show(const DateTime& t) {
    return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) +
           " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
           std::to_string(t.second);
}

// Fields compare in order from year to second, so the last second of 2013 is less than the first
// of 2014.
TEST(DateTimeValue, DefaultIsTheNullTime) {
    const DateTime t;
    EXPECT_EQ(t, null_time);
    EXPECT_EQ(year_of(t), 100);
    EXPECT_EQ(month_of(t), 1);
    EXPECT_EQ(day_of(t), 1);
    EXPECT_EQ(hour_of(t), 0);
    EXPECT_EQ(minute_of(t), 0);
    EXPECT_EQ(second_of(t), 0);
    const DateTime u{2013, 6, 8, 12, 30, 5};
    EXPECT_EQ(year_of(u) * 10000 + month_of(u) * 100 + day_of(u), 20130608);
    EXPECT_EQ(hour_of(u) * 10000 + minute_of(u) * 100 + second_of(u), 123005);
    EXPECT_LT((DateTime{2013, 12, 31, 23, 59, 59}), (DateTime{2014, 1, 1, 0, 0, 0}));
}

// Dates take -, / or . between fields, the 14-digit compact form, the Chinese field markers and
// full-width digits. Missing time fields are 0, and a single trailing blank or text after the
// final 秒 marker is ignored. Leap days follow the Gregorian rule, so 2000 is a leap year.
TEST(ParseTime, Accepted) {
    const struct {
        Text text;
        DateTime expected;
    } cases[] = {
        {"2013-06-01 12:30:05", {2013, 6, 1, 12, 30, 5}},
        {"2013-6-1", {2013, 6, 1, 0, 0, 0}},
        {"2013/6/1 8:05", {2013, 6, 1, 8, 5, 0}},
        {"2013.06.01", {2013, 6, 1, 0, 0, 0}},
        {"20130601123005", {2013, 6, 1, 12, 30, 5}},
        {"2013年6月1日12时30分5秒", {2013, 6, 1, 12, 30, 5}},
        {"2013年6月1日12时30分5秒 later", {2013, 6, 1, 12, 30, 5}},
        {"２０１３－０６－０１　１２：３０：０５", {2013, 6, 1, 12, 30, 5}},
        {"2012-02-29", {2012, 2, 29, 0, 0, 0}},
        {"2000-02-29", {2000, 2, 29, 0, 0, 0}},
        {"0100-01-01", {100, 1, 1, 0, 0, 0}},
        {"9999-12-31 23:59:59", {9999, 12, 31, 23, 59, 59}},
        {"2013-06-01 ", {2013, 6, 1, 0, 0, 0}},
        {"2013-06-08秒", {2013, 6, 8, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_time(c.text), c.expected) << "text '" << c.text << "'";
    }
}

// A leading blank, a two-digit year, a T separator, a year below 100, an out-of-range field and
// text straight after the seconds all give the null time. 1900 is no leap year.
TEST(ParseTime, RejectedGiveTheNullTime) {
    const Text cases[] = {
        "",
        " 2013-06-01",
        "13-06-01",
        "2013-06-01T12:30:05",
        "2013 06 01",
        "2013-02-30",
        "2013-02-29",
        "1900-02-29",
        "2013-06-01 24:00:00",
        "2013-06-01 12:60:00",
        "2013-06-01 12:30:60",
        "2013-13-01",
        "2013-00-01",
        "2013-06-00",
        "0099-12-31",
        "2013-06-01 12:30:05x",
        "2013--06-01",
        "abc",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(parse_time(text), null_time) << "text '" << text << "'";
    }
}

// Adding months or quarters keeps the day unless the target month is shorter; then the day is held
// at the month's last day, so January 31 plus one month is February 28, or 29 in 2012. A result
// beyond the range is held at 100-01-01 or 9999-12-31 at 00:00:00, even for counts as large as
// INT_MIN months or INT_MAX weeks.
TEST(AddToTime, Cases) {
    const struct {
        DateTime t;
        int unit;
        int n;
        DateTime expected;
    } cases[] = {
        {{2013, 12, 31, 23, 0, 0}, 5, 1, {2014, 1, 1, 23, 0, 0}},
        {{2013, 1, 31, 10, 0, 0}, 3, 1, {2013, 2, 28, 10, 0, 0}},
        {{2012, 1, 31, 10, 0, 0}, 3, 1, {2012, 2, 29, 10, 0, 0}},
        {{2012, 2, 29, 10, 0, 0}, 1, 1, {2013, 2, 28, 10, 0, 0}},
        {{2013, 11, 30, 0, 0, 0}, 2, 1, {2014, 2, 28, 0, 0, 0}},
        {{2013, 3, 31, 0, 0, 0}, 3, -1, {2013, 2, 28, 0, 0, 0}},
        {{2013, 1, 15, 0, 0, 0}, 3, -13, {2011, 12, 15, 0, 0, 0}},
        {{2013, 6, 1, 0, 0, 0}, 4, 1, {2013, 6, 8, 0, 0, 0}},
        {{2013, 3, 1, 0, 0, 0}, 5, -1, {2013, 2, 28, 0, 0, 0}},
        {{2013, 6, 1, 23, 0, 0}, 6, 2, {2013, 6, 2, 1, 0, 0}},
        {{2013, 6, 1, 0, 0, 0}, 7, -1, {2013, 5, 31, 23, 59, 0}},
        {{2013, 12, 31, 23, 59, 59}, 8, 1, {2014, 1, 1, 0, 0, 0}},
        {{2013, 6, 1, 1, 2, 3}, 5, 0, {2013, 6, 1, 1, 2, 3}},
        // Unit codes outside 1-8 count as the nearest one.
        {{2013, 6, 1, 0, 0, 0}, 0, 1, {2014, 6, 1, 0, 0, 0}},
        {{2013, 6, 1, 0, 0, 0}, 42, 1, {2013, 6, 1, 0, 0, 1}},
        // Results beyond the valid range are held at its ends.
        {{9999, 12, 31, 23, 0, 0}, 6, 2, {9999, 12, 31, 0, 0, 0}},
        {{100, 1, 1, 0, 0, 0}, 8, -1, {100, 1, 1, 0, 0, 0}},
        {{9999, 6, 15, 8, 0, 0}, 1, 1, {9999, 12, 31, 0, 0, 0}},
        {{2013, 6, 15, 8, 0, 0}, 3, -2147483647 - 1, {100, 1, 1, 0, 0, 0}},
        {{2013, 6, 15, 8, 0, 0}, 4, 2147483647, {9999, 12, 31, 0, 0, 0}},
    };
    // Comparing through show makes a mismatch print both dates in full.
    for (const auto& c : cases) {
        EXPECT_EQ(show(add_to_time(c.t, c.unit, c.n)), show(c.expected))
            << show(c.t) << " unit " << c.unit << " n " << c.n;
    }
}

// Seconds are counted from b to a, and the coarser units come from that count truncated toward
// zero. A negative span ends one second nearer zero: -3600 s comes out as -3599, which in hours is
// 0, and -5400 s becomes -5399, which in minutes is -89. Two days, 3 h, 4 min and 5 s make 183845
// s. Years, quarters and months count calendar boundaries crossed, and days come as a fraction.
TEST(TimeDifference, Cases) {
    // In the wrapping case, 2000 to 2100 holds 25 leap days: 36525 days or 3155760000 s, which
    // less 2^32 gives -1139207296.
    const struct {
        DateTime a;
        DateTime b;
        int unit;
        double expected;
    } cases[] = {
        {{2013, 6, 2, 0, 0, 0}, {2013, 6, 1, 23, 59, 59}, 8, 1},
        {{2013, 6, 1, 23, 59, 59}, {2013, 6, 2, 0, 0, 0}, 8, 0},
        {{2013, 6, 2, 0, 0, 0}, {2013, 6, 1, 23, 0, 0}, 8, 3600},
        {{2013, 6, 1, 23, 0, 0}, {2013, 6, 2, 0, 0, 0}, 8, -3599},
        {{2013, 6, 2, 0, 0, 0}, {2013, 6, 1, 23, 0, 0}, 6, 1},
        {{2013, 6, 1, 23, 0, 0}, {2013, 6, 2, 0, 0, 0}, 6, 0},
        {{2013, 6, 1, 22, 30, 0}, {2013, 6, 2, 0, 0, 0}, 7, -89},
        {{2013, 6, 3, 3, 4, 5}, {2013, 6, 1, 0, 0, 0}, 8, 183845},
        {{2013, 6, 3, 3, 4, 5}, {2013, 6, 3, 3, 4, 5}, 8, 0},
        // Spans in seconds wrap at 32 bits.
        {{2100, 1, 1, 0, 0, 0}, {2000, 1, 1, 0, 0, 0}, 8, -1139207296},
        {{2013, 6, 2, 12, 0, 0}, {2013, 6, 1, 0, 0, 0}, 5, 1.5},
        {{2013, 6, 1, 0, 0, 0}, {2013, 6, 2, 12, 0, 0}, 5, -1.5},
        {{2013, 1, 1, 0, 0, 0}, {2012, 12, 31, 23, 59, 59}, 1, 1},
        {{2013, 12, 31, 0, 0, 0}, {2013, 1, 1, 0, 0, 0}, 1, 0},
        {{2013, 4, 1, 0, 0, 0}, {2013, 3, 31, 0, 0, 0}, 2, 1},
        {{2014, 1, 1, 0, 0, 0}, {2013, 12, 31, 0, 0, 0}, 2, 1},
        {{2013, 6, 30, 0, 0, 0}, {2013, 4, 1, 0, 0, 0}, 2, 0},
        {{2013, 2, 1, 0, 0, 0}, {2012, 12, 31, 0, 0, 0}, 3, 2},
        {{2012, 12, 31, 0, 0, 0}, {2013, 2, 1, 0, 0, 0}, 3, -2},
        // Weeks count the Sundays passed: 2013-06-01 is a Saturday.
        {{2013, 6, 2, 0, 0, 0}, {2013, 6, 1, 23, 0, 0}, 4, 1},
        {{2013, 6, 1, 0, 0, 0}, {2013, 5, 31, 0, 0, 0}, 4, 0},
        {{2013, 6, 1, 0, 0, 0}, {2013, 6, 2, 0, 0, 0}, 4, -1},
        {{2013, 6, 15, 0, 0, 0}, {2013, 6, 1, 0, 0, 0}, 4, 2},
        {{2013, 6, 16, 0, 0, 0}, {2013, 6, 3, 0, 0, 0}, 4, 2},
        {{2013, 6, 3, 0, 0, 0}, {2013, 6, 16, 0, 0, 0}, 4, -2},
        // Unit codes outside 1-8 count as the nearest one.
        {{2014, 1, 1, 0, 0, 0}, {2013, 12, 31, 0, 0, 0}, -3, 1},
        {{2013, 6, 1, 0, 0, 2}, {2013, 6, 1, 0, 0, 0}, 99, 2},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(time_difference(c.a, c.b, c.unit), c.expected)
            << show(c.a) << " - " << show(c.b) << " unit " << c.unit;
    }
}

// gmtime_r counts years from 1900 and months from 0, hence the two corrections.
DateTime utc_of(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    return DateTime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                    utc.tm_hour,        utc.tm_min,     utc.tm_sec};
}

// In the POSIX zone UTC-8, local time is eight hours ahead of UTC. current_time is read after now,
// so the offset is at least 8 h, with two seconds allowed for the clock ticking between the reads.
TEST(CurrentTime, ReadsTheLocalClock) {
    const ZoneScope scope("UTC-8");
    const std::time_t now = std::time(nullptr);
    const double offset = time_difference(current_time(), utc_of(now), 8);
    EXPECT_GE(offset, 8 * 3600);
    EXPECT_LE(offset, 8 * 3600 + 2);
}

// Only the dash-and-colon form is rewritten. The compact form and the empty text give "0", and a
// date alone or extra text ends with the 秒 marker, as the cases show.
TEST(CnTimeText, Cases) {
    EXPECT_EQ(cn_time_text("2013-06-08 12:30:05"), "2013年06月08日12时30分05秒");
    EXPECT_EQ(cn_time_text("2013-06-08"), "2013年06月08秒");
    EXPECT_EQ(cn_time_text("2013-06-08 12:30:05 -x"), "2013年06月08日12时30分05 -x秒");
    EXPECT_EQ(cn_time_text("20130608"), "0");
    EXPECT_EQ(cn_time_text(""), "0");
}

// A fixed now makes the spans exact. Days are never folded into larger units, so 2013-06-08 is 7
// days away.
TEST(RemainingTimeText, AgainstAFixedNow) {
    const DateTime now{2013, 6, 1, 0, 0, 0};
    const struct {
        Text delist;
        Text expected;
    } cases[] = {
        {"2013-06-03 03:04:05", "2天3时4分5秒"},
        {"2013-06-01 00:00:59", "0天0时0分59秒"},
        {"2013-06-01 00:00:00", "0天0时0分0秒"},
        {"2013-06-08", "7天0时0分0秒"},
        // Times already past count one second short of the exact span.
        {"2013-05-29 20:55:55", "2天3时4分4秒"},
        {"2013-05-31 23:59:59", "0天0时0分0秒"},
        {"2013-05-31 23:00:00", "0天0时59分59秒"},
        // Texts that do not read as a time give nothing.
        {"", ""},
        {"abc", ""},
        {"2013-02-30 00:00:00", ""},
        {"2013-06-01T00:00:00", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remaining_time_text(c.delist, now), c.expected) << "delist '" << c.delist << "'";
    }
}

// Beijing time from UTC, whatever zone the machine is set to.
TEST(MarketplaceNow, IsBeijingTimeUnderEveryMachineZone) {
    for (const char* zone : kMachineZones) {
        const ZoneScope scope(zone);
        const std::time_t before = std::time(nullptr);
        const double offset = time_difference(marketplace_now(), utc_of(before), 8);
        EXPECT_GE(offset, 8 * 3600) << zone;
        EXPECT_LE(offset, 8 * 3600 + 2) << zone;

        // A delisting time two days ahead on the marketplace's clock is two days away.
        const DateTime in_two_days = add_to_time(marketplace_now(), 5, 2);
        // Room for the 19 characters of the form and the terminating zero.
        char delist[32];
        std::snprintf(delist, sizeof delist, "%04d-%02d-%02d %02d:%02d:%02d", in_two_days.year,
                      in_two_days.month, in_two_days.day, in_two_days.hour, in_two_days.minute,
                      in_two_days.second);
        const Text shown = remaining_time_text(delist);
        // Either text passes because the clock may tick between the two reads of marketplace_now.
        EXPECT_TRUE(shown == "2天0时0分0秒" || shown == "1天23时59分59秒") << zone << " " << shown;
    }
}

// Only the exact form with two-digit fields and one blank is taken, with or without :SS. Other
// separators, a missing time, a trailing blank or an invalid date give nullopt.
TEST(ParseMinuteTime, TakesTheFormOnly) {
    const struct {
        Text text;
        std::optional<DateTime> expected;
    } cases[] = {
        {"2026-12-12 21:48", DateTime{2026, 12, 12, 21, 48, 0}},
        {"2026-12-12 21:48:30", DateTime{2026, 12, 12, 21, 48, 30}},
        {"2024-02-29 00:00", DateTime{2024, 2, 29, 0, 0, 0}},
        {"2026-02-29 00:00", std::nullopt},
        {"2026-12-12 24:00", std::nullopt},
        {"2026-1-2 3:04", std::nullopt},
        {"2026-12-12", std::nullopt},
        {"2026/12/12 21:48", std::nullopt},
        {"2026-12-12 21:48 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_minute_time(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace delist
