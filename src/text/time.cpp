// Local date and time values: reading, the clock, stepping, differences and the derived texts.

#include "text/time.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "text/text_words.hpp"

namespace delist {

namespace {

constexpr std::int64_t seconds_per_day = 86400;

// 1900 is not a leap year and 2000 is one.
bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table. read_time checks the month before it
// calls this function.
int month_length(int year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Counts years from March, so that February and its leap day end the year. An era is 400
    // years, or 146097 days. The y - 399 makes the division round down for negative years.
    // 1970-01-01 gives 0 and 1970-01-02 gives 1.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, with the same March-based years and 400-year eras; day 0 gives
// 1970-01-01.
void civil_from_days(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Treats the fields as if they were UTC, with no zone applied. Callers use these counts only for
// differences and for stepping between DateTimes, so the zone never enters.
std::int64_t to_seconds(const DateTime& t) {
    return days_from_civil(t.year, t.month, t.day) * seconds_per_day + t.hour * 3600LL +
           t.minute * 60LL + t.second;
}

// The range every computed time is held to. Anything after the end of 9999-12-31 collapses to that
// day's midnight, not to its last second.
const DateTime earliest{100, 1, 1, 0, 0, 0};
const DateTime latest_day{9999, 12, 31, 0, 0, 0};

DateTime from_seconds(std::int64_t s) {
    if (s < to_seconds(earliest)) return earliest;
    if (s >= to_seconds(latest_day) + seconds_per_day) return latest_day;
    // Floor division for times before 1970: s = -1 gives days = -1 and rest = 86399, which is
    // 1969-12-31 23:59:59.
    const std::int64_t days = (s >= 0 ? s : s - (seconds_per_day - 1)) / seconds_per_day;
    const std::int64_t rest = s - days * seconds_per_day;
    DateTime t;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest % 3600 / 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

int clamp_unit(int unit) {
    return std::clamp(unit, kYearUnit, kSecondUnit);
}

// 0 = Sunday.
int weekday(const DateTime& t) {
    // 1970-01-01, day 0, was a Thursday, so + 4 puts Thursday at 4 when Sunday is 0. The second %
    // 7 lifts the negative remainders of dates before 1970.
    const std::int64_t days = days_from_civil(t.year, t.month, t.day);
    return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

// A forward cursor over a text it only borrows, so the text must outlive the reader; in read_time
// it is the folded local copy.
class TimeReader {
  public:
    explicit TimeReader(const Text& text) : text_(text) {}

    // Reads at most max digits and no more. When no digit is there it returns 0 and does not move,
    // so a missing field reads as 0: in "2026-1-2", the month reads one digit.
    int digits(std::size_t max) {
        int value = 0;
        for (std::size_t n = 0; n < max && at_digit(); ++n)
            value = value * 10 + (text_[i_++] - '0');
        return value;
    }

    // Skips one separator: one of the ASCII characters, or the two-byte unit character.
    void separator(const char* ascii, const Text& unit) {
        // Skips at most one separator. When nothing matches, the cursor stays put, which lets
        // adjacent fields run together, as in "20261212".
        if (i_ >= text_.size()) return;
        for (const char* c = ascii; *c != '\0'; ++c) {
            if (text_[i_] == *c) {
                ++i_;
                return;
            }
        }
        if (text_.compare(i_, unit.size(), unit) == 0) i_ += unit.size();
    }

    bool at_end() const { return i_ >= text_.size(); }
    bool at(const Text& s) const { return text_.compare(i_, s.size(), s) == 0; }

  private:
    bool at_digit() const { return i_ < text_.size() && text_[i_] >= '0' && text_[i_] <= '9'; }

    const Text& text_;
    std::size_t i_ = 0;
};

// Reads the six fields in order, each followed by an optional separator. A space is allowed only
// after the day. "2026-12-12" reads as midnight. Empty text reads year 0 and is turned away.
std::optional<DateTime> read_time(const Text& text) {
    const Text folded = fold_full_width(text);
    TimeReader reader(folded);
    DateTime t;
    t.year = reader.digits(4);
    reader.separator("-./:", words::kYear);
    t.month = reader.digits(2);
    reader.separator("-./:", words::kMonth);
    t.day = reader.digits(2);
    reader.separator(" -./:", words::kDay);
    t.hour = reader.digits(2);
    reader.separator("-./:", words::kHour);
    t.minute = reader.digits(2);
    reader.separator("-./:", words::kMinute);
    t.second = reader.digits(2);
    // After the seconds, only the end of the text or the seconds word may follow.
    if (!reader.at_end() && !reader.at(words::kSecond)) return std::nullopt;
    // The short-circuit order checks the month before month_length is called. The day check also
    // turns away days that do not exist, so 2026-02-30 gives nothing.
    if (t.year < 100 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > month_length(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

Text replace_first(const Text& text, const Text& sub, const Text& replacement) {
    return replace_subtext(text, sub, replacement, 1, 1);
}

}  // namespace

// localtime_r fills a caller-owned tm, so concurrent calls share no buffer. A leap second of 60 is
// held at 59 so that every result stays in read_time's range.
DateTime current_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
}

// std::time counts UTC seconds, and the fixed offset is added before the count is split as if it
// were UTC, so the machine's zone setting plays no part.
DateTime beijing_clock_time() {
    return from_seconds(static_cast<std::int64_t>(std::time(nullptr)) + kMarketUtcOffsetSeconds);
}

DateTime marketplace_now() {
    // Seconds between the marketplace's clock and the machine's, fixed at the first question.
    static const std::int64_t shift = [] {
        // An unset, unreadable or out-of-range DELIST_NOW gives a shift of 0. Otherwise the shift
        // is the set time minus the clock's Beijing time, and every later call adds the same
        // shift, so the set time runs on from the first call.
        const char* set = std::getenv("DELIST_NOW");
        const auto at = set == nullptr ? std::nullopt : parse_minute_time(set);
        if (!at || at->year < 2000 || at->year > 2100) return std::int64_t{0};
        return to_seconds(*at) - to_seconds(beijing_clock_time());
    }();
    return from_seconds(to_seconds(beijing_clock_time()) + shift);
}

// Accepts only 16 characters, or 19 with ':' at index 16. Each position must be a digit or the
// form's own separator. After that, read_time checks that the date exists.
std::optional<DateTime> parse_minute_time(const Text& text) {
    // Exactly the digits and separators of the form, so that "2026-1-2 3:4" is not taken.
    static constexpr char kForm[] = "dddd-dd-dd dd:dd";
    const bool with_seconds = text.size() == 19 && text[16] == ':';
    if (text.size() != 16 && !with_seconds) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char want = i < 16 ? kForm[i] : (i == 16 ? ':' : 'd');
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (want == 'd' ? !digit : text[i] != want) return std::nullopt;
    }
    return read_time(text);
}

// An unreadable text gives the default DateTime, the null time.
DateTime parse_time(const Text& text) {
    return read_time(text).value_or(DateTime{});
}

// Years, quarters and months move a month index of year * 12 + month - 1, and the day is held to
// the new month's length: 2024-01-31 plus one month gives 2024-02-29. The 64-bit arithmetic keeps
// 12 * n from overflowing. Weeks down to seconds add seconds, and from_seconds holds the result to
// the range.
DateTime add_to_time(const DateTime& t, int unit, int n) {
    if (n == 0) return t;
    unit = clamp_unit(unit);
    if (unit <= kMonthUnit) {
        const std::int64_t months = unit == kYearUnit      ? 12LL * n
                                    : unit == kQuarterUnit ? 3LL * n
                                                           : n;
        const std::int64_t index = t.year * 12LL + (t.month - 1) + months;
        // Floor division, so that a negative index still gives month 1 to 12 and its true year.
        const std::int64_t year = (index >= 0 ? index : index - 11) / 12;
        if (year < earliest.year) return earliest;
        if (year > latest_day.year) return latest_day;
        DateTime r = t;
        r.year = static_cast<int>(year);
        r.month = static_cast<int>(index - year * 12) + 1;
        r.day = std::min(t.day, month_length(r.year, r.month));
        return r;
    }
    static constexpr std::int64_t unit_seconds[] = {7 * seconds_per_day, seconds_per_day, 3600, 60,
                                                    1};
    // Units 4 to 8 map to indices 0 to 4 of unit_seconds.
    return from_seconds(to_seconds(t) + unit_seconds[unit - kWeekUnit] * n);
}

// Gives a - b. Years, quarters and months compare only those fields: 2026-01-01 minus 2025-12-31
// is 1 year and 1 month, though only one day lies between them.
double time_difference(const DateTime& a, const DateTime& b, int unit) {
    if (a == b) return 0.0;
    unit = clamp_unit(unit);
    switch (unit) {
        case kYearUnit:
            return a.year - b.year;
        case kQuarterUnit:
            // (month - 1) / 3 turns a month into its quarter, 0 to 3: months 4 to 6 give 1.
            return (a.year - b.year) * 4.0 + (a.month - 1) / 3 - (b.month - 1) / 3;
        case kMonthUnit:
            return (a.year - b.year) * 12.0 + a.month - b.month;
        default:
            break;
    }
    const std::int64_t span = to_seconds(a) - to_seconds(b);
    const double days = static_cast<double>(span) / static_cast<double>(seconds_per_day);
    if (unit == kDayUnit) return days;
    // Counts the Sunday-started week boundaries crossed. From a Saturday to the following Monday
    // is two days, so trunc gives 0, but Monday's weekday 1 is below Saturday's 6, so the result
    // is 1.
    if (unit == kWeekUnit) {
        double weeks = std::trunc(std::trunc(days) / 7.0);
        if (a > b && weekday(a) < weekday(b)) weeks += 1.0;
        if (a < b && weekday(b) < weekday(a)) weeks -= 1.0;
        return weeks;
    }
    static constexpr double per_day[] = {24.0, 1440.0, 86400.0};
    // The small lift puts a positive span that rounding left just below a whole unit back over
    // it; a negative span of exactly n units therefore reads as -(n - 1).
    const auto whole =
        static_cast<std::int64_t>(days * per_day[unit - kHourUnit] + 5.787037037037037e-6);
    // The truncated count is kept to its low 32 bits, read as int32.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
}

int year_of(const DateTime& t) {
    return t.year;
}
int month_of(const DateTime& t) {
    return t.month;
}
int day_of(const DateTime& t) {
    return t.day;
}
int hour_of(const DateTime& t) {
    return t.hour;
}
int minute_of(const DateTime& t) {
    return t.minute;
}
int second_of(const DateTime& t) {
    return t.second;
}

int weekday_of(const DateTime& t) {
    return weekday(t);
}

// 48 bytes hold the widest output of any three int fields.
Text format_date(const DateTime& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

Text format_date_time(const DateTime& t) {
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// A text with no '-' gives "0". Otherwise it swaps the first two '-', the space and the two ':'
// for kYear, kMonth, kDay, kHour and kMinute, and appends kSecond. "2026-12-12 21:00:00" thus
// becomes a text that read_time takes back as the same time.
Text cn_time_text(const Text& time_text) {
    if (find_text(time_text, "-") == -1) return "0";
    Text t = replace_first(time_text, "-", words::kYear);
    t = replace_first(t, "-", words::kMonth);
    t = replace_first(t, " ", words::kDay);
    t = replace_first(t, ":", words::kHour);
    t = replace_first(t, ":", words::kMinute);
    return t + words::kSecond;
}

Text remaining_time_text(const Text& time_text) {
    return remaining_time_text(time_text, marketplace_now());
}

Text remaining_time_text(const Text& time_text, const DateTime& now) {
    const std::optional<DateTime> delist = read_time(cn_time_text(time_text));
    if (!delist) return {};
    // In 64 bits, so that the one span whose magnitude is 2^31 seconds does not turn negative.
    const auto s = static_cast<std::int64_t>(std::fabs(time_difference(*delist, now, kSecondUnit)));
    // The span is taken as an absolute value, so times already past also count up. 90061 seconds
    // gives 1 kDays, 1 kHour, 1 kMinute and 1 kSecond. A time_text that cannot be read gives the
    // empty text.
    const std::int64_t rest = s % seconds_per_day;
    return std::to_string(s / seconds_per_day) + words::kDays + std::to_string(rest / 3600) +
           words::kHour + std::to_string(rest % 3600 / 60) + words::kMinute +
           std::to_string(rest % 60) + words::kSecond;
}

}  // namespace delist
