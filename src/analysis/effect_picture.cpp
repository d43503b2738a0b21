/*
 * Draws an item's rank across the 168 hours of a week as an SVG chart, once before a move and once
 * after it. effect_svg first finds the largest rank in both series, which sets the bottom of the y
 * scale. It then writes the day axes and labels, one polyline per series, dashed marks at the old
 * and new week minutes, and a caption holding the verdict and its reason. The helpers share the
 * layout constants: x_of_hour maps hours to pixels, and number formats every coordinate with one
 * decimal.
 */
#include "analysis/effect_picture.hpp"

#include <algorithm>
#include <cstdio>

#include "analysis/heat_map_picture.hpp"

namespace delist {

namespace {

constexpr int kLeft = 50;
constexpr int kTop = 40;
constexpr int kHourWidth = 5;
constexpr int kPlotHeight = 300;
// 50 + 168 * 5 + 20 = 910 pixels wide, and 40 + 300 + 70 = 410 high.
constexpr int kWidth = kLeft + 168 * kHourWidth + 20;
constexpr int kHeight = kTop + kPlotHeight + 70;

// Indexed by the day column from the left, so day 0 is labelled Monday.
const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

double x_of_hour(double hour) {
    return kLeft + hour * kHourWidth;
}

std::string polyline(const std::array<std::optional<double>, 168>& ranks, double worst,
                     const char* css) {
    std::string points;
    for (std::size_t h = 0; h < ranks.size(); ++h) {
        // An hour without a rank adds no point, so the line runs straight between the known hours
        // on either side of it.
        if (!ranks[h]) continue;
        // Rank 1 lands at kTop and worst at the plot's bottom; for example, worst 21 and rank 11
        // give 40 + 10 / 20 * 300 = 190. The max with 1 keeps the divisor positive when every rank
        // is 1.
        const double y = kTop + (*ranks[h] - 1) / std::max(1.0, worst - 1) * kPlotHeight;
        if (!points.empty()) points += ' ';
        // Points sit at the middle of their hour, so hour 0 is at x = 52.5.
        points += number(x_of_hour(static_cast<double>(h) + 0.5)) + ',' + number(y);
    }
    return "<polyline class=\"" + std::string(css) + "\" points=\"" + points + "\"/>\n";
}

std::string mark(int week_minute, const char* css, const char* label) {
    // Minutes become fractional hours, so minute 90 lands at 50 + 1.5 * 5 = 57.5.
    const std::string x = number(x_of_hour(week_minute / 60.0));
    return "<line class=\"mark " + std::string(css) + "\" x1=\"" + x + "\" y1=\"" +
           std::to_string(kTop) + "\" x2=\"" + x + "\" y2=\"" + std::to_string(kTop + kPlotHeight) +
           "\"/>\n<text class=\"label\" x=\"" + x + "\" y=\"" + std::to_string(kTop - 6) +
           "\" text-anchor=\"middle\">" + label + "</text>\n";
}

}  // namespace

std::string effect_svg(const EffectReport& report, const EffectInput& input,
                       const std::string& title) {
    // Starting at 1 keeps the scale at least one rank deep even when both series are empty.
    double worst = 1;
    for (const auto* side : {&report.before_by_hour, &report.after_by_hour})
        for (const auto& rank : *side)
            if (rank) worst = std::max(worst, *rank);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\">\n";
    svg += "<title>" + xml_escaped(title) + "</title>\n";
    svg +=
        "<style>.before{fill:none;stroke:#888;stroke-width:1.5}"
        ".after{fill:none;stroke:#d0342c;stroke-width:1.5}"
        ".mark{stroke-width:2;stroke-dasharray:4 3}.old{stroke:#888}.new{stroke:#d0342c}"
        ".axis{stroke:#ccc}.label{font:11px sans-serif;fill:#333}</style>\n";
    // Eight lines bound the seven days, the last at the right edge (x = 890); only days 0..6 get a
    // label, centred at noon.
    for (int day = 0; day <= 7; ++day) {
        const std::string x = number(x_of_hour(day * 24));
        svg += "<line class=\"axis\" x1=\"" + x + "\" y1=\"" + std::to_string(kTop) + "\" x2=\"" +
               x + "\" y2=\"" + std::to_string(kTop + kPlotHeight) + "\"/>\n";
        if (day < 7)
            svg += "<text class=\"label\" x=\"" + number(x_of_hour(day * 24 + 12)) + "\" y=\"" +
                   std::to_string(kTop + kPlotHeight + 16) + "\" text-anchor=\"middle\">" +
                   kDays[day] + "</text>\n";
    }
    svg += "<text class=\"label\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" +
           std::to_string(kTop + 4) + "\" text-anchor=\"end\">1</text>\n";
    svg += "<text class=\"label\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" +
           std::to_string(kTop + kPlotHeight) + "\" text-anchor=\"end\">" + number(worst) +
           "</text>\n";
    svg += polyline(report.before_by_hour, worst, "before");
    svg += polyline(report.after_by_hour, worst, "after");
    if (input.moved_from) svg += mark(*input.moved_from, "old", "old");
    svg += mark(input.moved_to, "new", "new");
    // The reason is escaped along with the rest of the caption, because it may hold XML's special
    // characters.
    svg += "<text class=\"label\" x=\"" + std::to_string(kLeft) + "\" y=\"" +
           std::to_string(kTop + kPlotHeight + 40) + "\">" +
           xml_escaped(std::string("before (grey) and after (red): ") +
                       effect_verdict_name(report.verdict) + ", " + report.reason) +
           "</text>\n";
    svg += "</svg>\n";
    return svg;
}

}  // namespace delist
