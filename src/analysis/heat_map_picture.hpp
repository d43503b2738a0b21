#pragma once
// The 7 x 24 slots of a recommendation as a picture: days as columns, hours as rows in the
// analysis lists' order (1 o'clock at the top, 0 o'clock at the bottom), each cell coloured by its
// score on one sequential scale, excluded hours hatched, marked slots outlined with their number,
// and a legend below. The window's heat map paints from this model and heat_map_svg() writes it
// as SVG, so the page and the exported picture show the same thing.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/recommend.hpp"

namespace delist {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#rrggbb".
std::string rgb_hex(Rgb colour);

// A perceptually even ramp from dark blue through teal and green to yellow, low to high.
const std::array<Rgb, 5>& heat_scale_stops();
// The colour of a score's position between the lowest (0) and the highest (1) score; positions
// outside are held at the ends, a non-number counts as 0.
Rgb heat_scale_colour(double position);

constexpr Rgb kExcludedFill{0xd0, 0xd0, 0xd0};
constexpr Rgb kHatchColour{0x90, 0x90, 0x90};
constexpr Rgb kMarkColour{0xe0, 0x10, 0x10};
// Hatch lines run from lower left to upper right, this many pixels apart.
constexpr int kHatchSpacing = 8;

// An outlined slot with the number written in it.
struct HeatMapMark {
    int slot = 0;
    int number = 0;  // the rank, or the own item's number in a plan
};

// The slots a recommendation marks: the best `top` slots numbered by rank, or, for a plan, each
// placed item's slot numbered as numbers[item - 1] (the line or position the seller knows it by).
std::vector<HeatMapMark> heat_map_marks(const Recommendation& r, const std::vector<int>& numbers,
                                        int top);

// A pixel rectangle; right() and bottom() are the last pixels inside, as in Qt.
struct PictureRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width - 1; }
    int bottom() const { return top + height - 1; }
    bool contains(int x, int y) const {
        return x >= left && x <= right() && y >= top && y <= bottom();
    }
    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

struct PictureLine {
    int x1, y1, x2, y2;
};

// Where each part goes in a picture of width x height pixels.
class HeatMapLayout {
  public:
    static constexpr int kLabelWidth = 58;
    static constexpr int kHeaderHeight = 30;
    static constexpr int kLegendHeight = 30;
    // The exported picture: cells of 64 x 18 pixels.
    static constexpr int kPictureWidth = kLabelWidth + 7 * 64 + 1;
    static constexpr int kPictureHeight = kHeaderHeight + 24 * 18 + kLegendHeight + 1;

    HeatMapLayout(int width, int height) : width_(width), height_(height) {}
    int width() const { return width_; }
    int height() const { return height_; }

    PictureRect cells() const;
    // Empty outside 0..kSlotCount-1.
    PictureRect cell(int slot) const;
    // The slot under a point, -1 outside the cells.
    int slot_at(int x, int y) const;
    // The outline of a marked cell, drawn 2 pixels wide.
    PictureRect mark_outline(int slot) const;
    // Right-aligned beside the hour's row.
    PictureRect hour_label(int hour) const;
    // Two lines, centred above the day's column.
    PictureRect day_title(int day) const;
    // The line between day - 1 and day (day 1..6), in the background's colour.
    PictureLine day_separator(int day) const;

    PictureRect legend() const;
    PictureRect legend_bar() const;
    PictureRect legend_low() const;   // right-aligned, left of the bar
    PictureRect legend_high() const;  // left-aligned, right of the bar
    PictureRect legend_text() const;  // centred under the bar

  private:
    int width_;
    int height_;
};

// Display row r holds hour r + 1; the last row hour 0.
int heat_map_hour_of_row(int row);
int heat_map_row_of_hour(int hour);
// The analysis lists' hour labels ("凌晨1点" ...).
const Text& heat_map_hour_label(int hour);
// What the colours, the grey and the outlines mean.
Text heat_map_legend_text();
// A cell's title in the picture: its date and the slot's reason with its score.
Text heat_map_cell_title(const SlotScore& slot);
// The hatch of an excluded cell: lines of kHatchSpacing on the picture's diagonal grid, cut to
// the cell, so neighbouring cells' hatches meet.
std::vector<PictureLine> hatch_lines(const PictureRect& cell);

// The scores and marks of one recommendation.
class HeatMapModel {
  public:
    HeatMapModel() = default;
    HeatMapModel(SlotTable table, std::vector<HeatMapMark> marks);

    // False before a recommendation: there are no scores to show.
    bool has_slots() const { return table_.size() == static_cast<std::size_t>(kSlotCount); }
    const SlotTable& table() const { return table_; }
    const std::vector<HeatMapMark>& marks() const { return marks_; }
    // The lowest and highest score outside the excluded hours.
    double low() const { return low_; }
    double high() const { return high_; }

    // The fill of a slot: grey when excluded, else its score's place between low and high (the
    // middle of the scale when every score is equal). Slot must be in the table.
    Rgb cell_colour(int slot) const;
    bool excluded(int slot) const;
    // Black on a light cell, white on a dark one.
    Rgb mark_text_colour(int slot) const;
    // The two lines above a day's column: its date ("12-13") and weekday ("周日").
    Text day_date(int day) const;
    Text day_weekday(int day) const;
    // The scores at the legend's ends, two decimals.
    std::string low_text() const;
    std::string high_text() const;

  private:
    SlotTable table_;
    std::vector<HeatMapMark> marks_;
    double low_ = 0;
    double high_ = 0;
};

// The picture as an SVG document (UTF-8) of kPictureWidth x kPictureHeight: 168 <rect
// class="cell"> each filled with its score's colour and titled with the slot's reason, the marks'
// outlines (class "mark") and numbers, the labels and the legend. title names the picture (the
// document's <title>), for example the keyword. The model must have its slots.
std::string heat_map_svg(const HeatMapModel& model, const Text& title = {});

// UTF-8 made safe for XML (and HTML) text and attribute values: the five special characters
// escaped, the control characters XML 1.0 forbids (any may come from a marketplace page) left out.
std::string xml_escaped(const std::string& utf8);

}  // namespace delist
