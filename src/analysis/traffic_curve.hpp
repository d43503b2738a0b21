#pragma once
// Buyer traffic by hour of the day and by weekday: the share of a day's page views in each hour
// (percent, the 24 values summing to 100) and a factor per weekday.

#include <array>
#include <optional>
#include <string>

namespace delist {

using TrafficCurve = std::array<double, 24>;   // index = hour 0..23, Beijing time
using WeekdayFactors = std::array<double, 7>;  // index = weekday, 0 = Sunday

// Page views per hour from a public analysis of a 2017 marketplace user-behaviour data set,
// smoothly interpolated between its published hours and scaled to sum to 100.
const TrafficCurve& default_traffic_curve();
// Relative page views per weekday from the same data set.
const WeekdayFactors& default_weekday_factors();

// The same curve scaled to sum to 100; nullopt when a value is negative or not finite, or all are
// zero.
std::optional<TrafficCurve> scale_traffic_curve(const TrafficCurve& curve);

// A traffic file: 24 non-negative numbers for hours 0 to 23, separated by commas, spaces or new
// lines. Scaled to sum to 100; on failure nullopt and a reason in error.
std::optional<TrafficCurve> parse_traffic_curve(const std::string& text, std::string& error);

}  // namespace delist
