/*
 * Builds the default hourly traffic curve by interpolating twelve anchor hours with a monotone
 * cubic Hermite spline, scales any curve so its hours sum to 100, and reads a user's curve from
 * text. anchor_slopes gives a tangent at each anchor, interpolated_curve evaluates the spline at
 * every whole hour, and default_traffic_curve scales that result once and keeps it.
 * parse_traffic_curve splits and checks the numbers, then goes through the same
 * scale_traffic_curve, so a parsed curve and the default one both sum to 100.
 */
#include "analysis/traffic_curve.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <vector>

namespace delist {

namespace {

struct Anchor {
    double hour;
    double share;
};

// The published hours of the data set's page-view curve (percent of the day). Between 10 and 18
// it stays between 4.7 and 5.4, rising through the afternoon.
constexpr Anchor kAnchors[] = {
    {0, 3.1},  {1, 1.5},  {4, 0.45}, {7, 2.2},  {10, 4.7}, {14, 5.1},
    {18, 5.4}, {19, 6.2}, {20, 7.5}, {21, 8.5}, {22, 8.4}, {23, 6.3},
};
constexpr std::size_t kAnchorCount = std::size(kAnchors);

// Monotone cubic (Fritsch-Carlson) slopes: no overshoot, so the lowest and the highest hour stay
// those of the data.
std::array<double, kAnchorCount> anchor_slopes() {
    // secant[k] is the straight-line rate between anchors k and k+1, e.g. from (0, 3.1) to (1,
    // 1.5) it is -1.6 percent per hour.
    std::array<double, kAnchorCount - 1> secant{};
    for (std::size_t k = 0; k + 1 < kAnchorCount; ++k) {
        secant[k] =
            (kAnchors[k + 1].share - kAnchors[k].share) / (kAnchors[k + 1].hour - kAnchors[k].hour);
    }
    std::array<double, kAnchorCount> slope{};
    // The two end anchors have only one neighbouring segment, so they take its secant as their
    // slope.
    slope[0] = secant[0];
    slope[kAnchorCount - 1] = secant[kAnchorCount - 2];
    for (std::size_t k = 1; k + 1 < kAnchorCount; ++k) {
        // A product of zero or less also covers a zero secant, so the division below never meets a
        // zero denominator; the slope keeps the 0 of the value-initialised array.
        if (secant[k - 1] * secant[k] <= 0) continue;  // a turning point stays flat
        const double before = kAnchors[k].hour - kAnchors[k - 1].hour;
        const double after = kAnchors[k + 1].hour - kAnchors[k].hour;
        const double w1 = 2 * after + before;
        const double w2 = after + 2 * before;
        // A weighted harmonic mean of the two secants, weighted by the segment lengths. At hour 1:
        // before = 1, after = 3, secants -1.6 and -0.35, w1 = 7, w2 = 5, slope = 12 / (7/-1.6 +
        // 5/-0.35) ≈ -0.64.
        slope[k] = (w1 + w2) / (w1 / secant[k - 1] + w2 / secant[k]);
    }
    return slope;
}

TrafficCurve interpolated_curve() {
    const auto slope = anchor_slopes();
    TrafficCurve curve{};
    std::size_t k = 0;
    for (int hour = 0; hour < 24; ++hour) {
        while (k + 2 < kAnchorCount && kAnchors[k + 1].hour <= hour) ++k;
        const double span = kAnchors[k + 1].hour - kAnchors[k].hour;
        const double t = (hour - kAnchors[k].hour) / span;
        const double t2 = t * t;
        const double t3 = t2 * t;
        // Hermite basis with t from 0 to 1; the slopes are per hour, so they are multiplied by
        // span to match t's scale.
        curve[hour] = (2 * t3 - 3 * t2 + 1) * kAnchors[k].share +
                      (t3 - 2 * t2 + t) * span * slope[k] +
                      (-2 * t3 + 3 * t2) * kAnchors[k + 1].share + (t3 - t2) * span * slope[k + 1];
    }
    return curve;
}

bool is_separator(char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

const TrafficCurve& default_traffic_curve() {
    // Built and scaled on the first call only (a function-local static); later calls return the
    // same reference.
    static const TrafficCurve curve = *scale_traffic_curve(interpolated_curve());
    return curve;
}

const WeekdayFactors& default_weekday_factors() {
    //                                     Sun   Mon   Tue   Wed   Thu   Fri   Sat
    static constexpr WeekdayFactors factors{1.01, 0.96, 0.94, 0.99, 1.00, 1.07, 1.01};
    return factors;
}

std::optional<TrafficCurve> scale_traffic_curve(const TrafficCurve& curve) {
    double sum = 0;
    for (const double value : curve) {
        // A single negative or non-finite hour rejects the whole curve rather than being clamped.
        if (!std::isfinite(value) || value < 0) return std::nullopt;
        sum += value;
    }
    // Rejects an all-zero curve, and a sum that overflowed to infinity even though each value was
    // finite.
    if (!(sum > 0) || !std::isfinite(sum)) return std::nullopt;
    TrafficCurve scaled{};
    // Each hour becomes its percent of the total, e.g. values summing to 50 are each doubled.
    for (std::size_t hour = 0; hour < curve.size(); ++hour) scaled[hour] = curve[hour] * 100 / sum;
    return scaled;
}

std::optional<TrafficCurve> parse_traffic_curve(const std::string& text, std::string& error) {
    std::vector<double> values;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_separator(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !is_separator(text[end])) ++end;
        const std::string word = text.substr(i, end - i);
        double value = 0;
        // from_chars reads a double without regard to locale and needs the whole word to be
        // consumed, so "3x" or "5%" fails; "inf" and "nan" parse but are rejected by the isfinite
        // check.
        const auto [rest, code] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (code != std::errc{} || rest != word.data() + word.size() || !std::isfinite(value)) {
            // Only the first 40 bytes of the bad word go into the message.
            error = "not a number: \"" + word.substr(0, 40) + "\"";
            return std::nullopt;
        }
        if (value < 0) {
            error = "negative value for hour " + std::to_string(values.size());
            return std::nullopt;
        }
        values.push_back(value);
        // Reading stops at the 25th value instead of scanning the rest of the text; the size check
        // below then reports it.
        if (values.size() > 24) break;
        i = end;
    }
    if (values.size() != 24) {
        error = values.size() > 24 ? "more than 24 values"
                                   : "24 values needed, found " + std::to_string(values.size());
        return std::nullopt;
    }
    TrafficCurve curve{};
    for (std::size_t hour = 0; hour < 24; ++hour) curve[hour] = values[hour];
    auto scaled = scale_traffic_curve(curve);
    if (!scaled) error = "all 24 values are zero";
    return scaled;
}

}  // namespace delist
