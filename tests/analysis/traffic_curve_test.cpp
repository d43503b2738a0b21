/*
 * Tests the hourly traffic curve. The built-in default must sum to 100, keep the published hours
 * in proportion, and not overshoot where it interpolates. Parsing must accept 24 non-negative
 * finite numbers split by spaces, commas, tabs or line breaks, and scale them to sum to 100. Any
 * other input must be rejected with an exact error message.
 */
#include "analysis/traffic_curve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace delist {
namespace {

// Adds up all 24 hourly shares, since both the default and the parsed curves must total 100.
double sum(const TrafficCurve& curve) {
    return std::accumulate(curve.begin(), curve.end(), 0.0);
}

TEST(DefaultTrafficCurve, KeepsThePublishedHoursAndSumsTo100) {
    const TrafficCurve& curve = default_traffic_curve();
    EXPECT_NEAR(sum(curve), 100.0, 1e-9);
    // Scaling keeps the published hours in their proportions.
    const double scale = curve[21] / 8.5;
    const std::pair<int, double> published[] = {{0, 3.1},  {1, 1.5},  {4, 0.45}, {7, 2.2},
                                                {19, 6.2}, {20, 7.5}, {22, 8.4}, {23, 6.3}};
    for (const auto& [hour, share] : published)
        EXPECT_NEAR(curve[hour], share * scale, 1e-9) << hour;
    // The interpolation overshoots nowhere: 4 stays the lowest hour and 21 the highest, and the
    // daytime hours stay within the published band.
    EXPECT_EQ(std::min_element(curve.begin(), curve.end()) - curve.begin(), 4);
    EXPECT_EQ(std::max_element(curve.begin(), curve.end()) - curve.begin(), 21);
    for (int hour = 10; hour <= 18; ++hour) {
        EXPECT_GE(curve[hour], 4.7 * scale) << hour;
        EXPECT_LE(curve[hour], 5.4 * scale) << hour;
    }
    for (const int hour : {2, 3, 5, 6}) EXPECT_LT(curve[hour], curve[0]) << hour;
}

TEST(ParseTrafficCurve, ReadsTwentyFourNumbersAndScalesThem) {
    std::string error;
    // Twenty-three ones and a 13 sum to 36, so scaling to 100 turns each 1 into 100/36 and the 13
    // into 1300/36.
    const auto curve =
        parse_traffic_curve("1, 1,1\n1\t1 1 1 1 1 1 1 1\r\n1 1 1 1 1 1 1 1 1 1 1 13\n", error);
    ASSERT_TRUE(curve) << error;
    EXPECT_NEAR(sum(*curve), 100.0, 1e-9);
    EXPECT_NEAR((*curve)[0], 100.0 / 36, 1e-9);
    EXPECT_NEAR((*curve)[23], 1300.0 / 36, 1e-9);
}

TEST(ParseTrafficCurve, RejectsWhatIsNotACurve) {
    const std::string ones23 = "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "24 values needed, found 0"},
        {ones23, "24 values needed, found 23"},
        {ones23 + " 1 1", "more than 24 values"},
        {ones23 + " -1", "negative value for hour 23"},
        {ones23 + " x", "not a number: \"x\""},
        {ones23 + " 1x", "not a number: \"1x\""},
        {ones23 + " nan", "not a number: \"nan\""},
        {ones23 + " inf", "not a number: \"inf\""},
        {ones23 + " 1e999", "not a number: \"1e999\""},
        {"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "all 24 values are zero"},
    };
    // Each bad text must both fail and leave the exact message; nan, inf and the overflowing 1e999
    // all count as not numbers.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse_traffic_curve(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
}  // namespace delist
