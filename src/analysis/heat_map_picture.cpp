/*
 * Turns a recommendation's slot scores into a heat map. HeatMapModel holds the SlotTable and the
 * marks, and keeps the lowest and highest score outside the excluded slots. HeatMapLayout maps
 * each slot to a pixel rectangle, with days as columns and hours as rows from hour 1 down to hour
 * 0. heat_map_svg walks that layout and model, and SvgWriter appends each element to one string.
 * Colours come from linear interpolation between five stops, and every piece of page text is
 * shortened and then escaped before it is written.
 */
#include "analysis/heat_map_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "analysis/analysis_words.hpp"
#include "analysis/distribution.hpp"
#include "text/display_text.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

constexpr int kFontSize = 10;
// From the middle of a line's box to its baseline at kFontSize.
constexpr int kBaselineDrop = 4;
const char* const kFontFamily = "'WenQuanYi Micro Hei', 'Noto Sans CJK SC', sans-serif";

std::string number_text(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// A title or a cell's hint longer than this is someone's flood (a seller's nick of 100,000
// characters in every cell), not something to read in a picture.
constexpr std::size_t kMaxTextCharacters = 160;

std::string xml_text(const Text& text) {
    // Escaping after shortening keeps the cut from landing inside an entity such as "&amp;".
    return xml_escaped(shortened(utf8_of(text), kMaxTextCharacters));
}

enum class Anchor { kStart, kMiddle, kEnd };

// open() writes "<name" without closing it, so the caller adds attributes and then appends ">" or
// "/>". attribute() writes values exactly as given, so callers must escape them first.
class SvgWriter {
  public:
    std::string& out() { return out_; }

    void open(const char* element) {
        out_ += '<';
        out_ += element;
    }
    void attribute(const char* name, const std::string& value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        out_ += value;
        out_ += '"';
    }
    void attribute(const char* name, int value) { attribute(name, std::to_string(value)); }
    void rect_attributes(const PictureRect& r) {
        attribute("x", r.left);
        attribute("y", r.top);
        // Negative sizes are held at 0, since SVG treats a negative width or height as an error.
        attribute("width", std::max(r.width, 0));
        attribute("height", std::max(r.height, 0));
    }
    // A one-line text placed in a box as Qt's drawText places it: at the box's left, centre or
    // right, the line centred vertically.
    void text(const char* css_class, const PictureRect& box, Anchor anchor,
              const std::string& escaped, std::optional<Rgb> colour = std::nullopt) {
        open("text");
        attribute("class", css_class);
        // For example, a box with left 58 and width 64 puts the x of a middle anchor at 58 + 32 =
        // 90.
        const int x = anchor == Anchor::kStart ? box.left
                      : anchor == Anchor::kEnd ? box.left + box.width
                                               : box.left + box.width / 2;
        attribute("x", x);
        // A box with top 30 and height 14 gives a baseline at 30 + 7 + 4 = 41.
        attribute("y", box.top + box.height / 2 + kBaselineDrop);
        attribute("text-anchor", anchor == Anchor::kStart ? "start"
                                 : anchor == Anchor::kEnd ? "end"
                                                          : "middle");
        // Without a colour no fill attribute is written, so the text keeps the default fill.
        if (colour) attribute("fill", rgb_hex(*colour));
        out_ += '>';
        out_ += escaped;
        out_ += "</text>\n";
    }

  private:
    std::string out_;
};

}  // namespace

std::string xml_escaped(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    // The loop works byte by byte; multi-byte UTF-8 sequences are copied unchanged, except the two
    // handled below.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Control bytes other than tab, LF and CR are dropped by writing nothing.
                if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
                // U+FFFE and U+FFFF are no XML characters either.
                if (byte == 0xef && i + 2 < utf8.size() &&
                    static_cast<unsigned char>(utf8[i + 1]) == 0xbf &&
                    (static_cast<unsigned char>(utf8[i + 2]) & 0xfe) == 0xbe) {
                    // EF BF BE and EF BF BF encode those two characters, and the 0xfe mask matches
                    // both. Skipping two bytes here, plus the loop's own step, drops all three.
                    i += 2;
                    break;
                }
                out += c;
        }
    }
    return out;
}

std::string rgb_hex(Rgb colour) {
    char buffer[8];
    // The buffer holds '#', six hex digits and the terminating NUL.
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return buffer;
}

const std::array<Rgb, 5>& heat_scale_stops() {
    static constexpr std::array<Rgb, 5> stops = {Rgb{0x44, 0x01, 0x54}, Rgb{0x3b, 0x52, 0x8b},
                                                 Rgb{0x21, 0x91, 0x8c}, Rgb{0x5e, 0xc9, 0x62},
                                                 Rgb{0xfd, 0xe7, 0x25}};
    return stops;
}

Rgb heat_scale_colour(double position) {
    const auto& stops = heat_scale_stops();
    // A NaN or an infinity becomes 0 before the clamp, as the header promises.
    const double t = std::clamp(std::isfinite(position) ? position : 0.0, 0.0, 1.0);
    const double scaled = t * static_cast<double>(stops.size() - 1);
    // Position 0.6 gives scaled 2.4, lower 2 and f 0.4. Position 1.0 gives scaled 4, which the min
    // caps at lower 3 with f 1, so the result is exactly the last stop.
    const auto lower = std::min(static_cast<std::size_t>(scaled), stops.size() - 2);
    const double f = scaled - static_cast<double>(lower);
    const Rgb a = stops[lower];
    const Rgb b = stops[lower + 1];
    const auto mix = [f](std::uint8_t from, std::uint8_t to) {
        // The channels are promoted to int, so a falling channel gives a negative difference. For
        // example, 0x21 to 0x5e at f 0.4 gives 33 + 61 * 0.4 = 57.4, which rounds to 57.
        return static_cast<std::uint8_t>(std::lround(from + (to - from) * f));
    };
    return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue)};
}

std::vector<HeatMapMark> heat_map_marks(const Recommendation& r, const std::vector<int>& numbers,
                                        int top) {
    std::vector<HeatMapMark> marks;
    // Without a plan, the first `top` ranking entries are marked with numbers 1, 2, 3 and so on,
    // or fewer when the ranking is shorter.
    if (r.plan.empty()) {
        for (std::size_t i = 0; i < r.ranking.size() && i < static_cast<std::size_t>(top); ++i)
            marks.push_back({r.ranking[i], static_cast<int>(i) + 1});
        return marks;
    }
    for (const PlanEntry& entry : r.plan) {
        // An item the plan left without a slot gets no mark.
        if (!entry.slot) continue;
        // Items count from 1. When item - 1 falls outside numbers, the item's own value is written
        // instead; item 0 wraps to a huge index and lands in that case too.
        const auto index = static_cast<std::size_t>(entry.item - 1);
        marks.push_back({slot_index(entry.slot->day, entry.slot->hour),
                         index < numbers.size() ? numbers[index] : entry.item});
    }
    return marks;
}

int heat_map_hour_of_row(int row) {
    // Row 0 shows hour 1 and row 23 shows hour 0; heat_map_row_of_hour is the inverse, so hour 0
    // maps to 23 and hour 5 to 4.
    return (row + 1) % 24;
}

int heat_map_row_of_hour(int hour) {
    return (hour + 23) % 24;
}

const Text& heat_map_hour_label(int hour) {
    // The labels are stored in row order, so the hour is converted to its row first.
    return grid_row_labels()[static_cast<std::size_t>(heat_map_row_of_hour(hour))];
}

PictureRect HeatMapLayout::cells() const {
    // The minus 1 leaves room for the last pixel line. The minimums give every cell at least one
    // pixel and keep later divisions away from zero. At export size this is (58, 30, 448, 432): 7
    // x 64 by 24 x 18.
    return {kLabelWidth, kHeaderHeight, std::max(width_ - kLabelWidth - 1, kSlotDays),
            std::max(height_ - kHeaderHeight - kLegendHeight - 1, 24)};
}

PictureRect HeatMapLayout::cell(int slot) const {
    if (slot < 0 || slot >= kSlotCount) return {};
    const PictureRect area = cells();
    const int day = slot / 24;
    const int row = heat_map_row_of_hour(slot % 24);
    // Each edge is rounded down from the full span, so neighbouring cells share an edge with no
    // gaps or overlap. With a width of 450, day 1 runs from 58 + 64 = 122 to 58 + 128 = 186.
    const int left = area.left + area.width * day / kSlotDays;
    const int right = area.left + area.width * (day + 1) / kSlotDays;
    const int top = area.top + area.height * row / 24;
    const int bottom = area.top + area.height * (row + 1) / 24;
    return {left, top, right - left, bottom - top};
}

int HeatMapLayout::slot_at(int x, int y) const {
    const PictureRect area = cells();
    if (!area.contains(x, y)) return -1;
    // The last column (row) whose first pixel, as cell() rounds it, is not past the point.
    const int day = std::min(((x - area.left + 1) * kSlotDays - 1) / area.width, kSlotDays - 1);
    const int row = std::min(((y - area.top + 1) * 24 - 1) / area.height, 23);
    return slot_index(day, heat_map_hour_of_row(row));
}

PictureRect HeatMapLayout::mark_outline(int slot) const {
    const PictureRect c = cell(slot);
    // Insetting by one pixel keeps the centred 2-pixel stroke inside the cell.
    return {c.left + 1, c.top + 1, c.width - 2, c.height - 2};
}

PictureRect HeatMapLayout::hour_label(int hour) const {
    // Row geometry is taken from day 0; only top and height are used.
    const PictureRect c = cell(slot_index(0, hour));
    return {0, c.top, kLabelWidth - 4, c.height};
}

PictureRect HeatMapLayout::day_title(int day) const {
    // Every hour gives the same column, so hour 1 serves only to pick one.
    const PictureRect c = cell(slot_index(day, 1));
    return {c.left, 0, c.width, kHeaderHeight - 2};
}

PictureLine HeatMapLayout::day_separator(int day) const {
    const PictureRect area = cells();
    // Only the left edge of the day's column is used. bottom() is the last pixel inside, which
    // heat_map_svg extends by one.
    const int x = cell(slot_index(day, 0)).left;
    return {x, area.top, x, area.bottom()};
}

PictureRect HeatMapLayout::legend() const {
    const PictureRect c = cells();
    return {c.left, c.bottom() + 8, c.width, kLegendHeight - 8};
}

PictureRect HeatMapLayout::legend_bar() const {
    const PictureRect l = legend();
    // 40 pixels are left free on each side for the low and high numbers.
    return {l.left + 40, l.top, l.width - 80, 10};
}

PictureRect HeatMapLayout::legend_low() const {
    const PictureRect l = legend();
    return {l.left, l.top - 3, 38, 16};
}

PictureRect HeatMapLayout::legend_high() const {
    return {legend_bar().right() + 2, legend().top - 3, 40, 16};
}

PictureRect HeatMapLayout::legend_text() const {
    const PictureRect l = legend();
    return {l.left, legend_bar().bottom() + 1, l.width, 14};
}

std::vector<PictureLine> hatch_lines(const PictureRect& cell) {
    std::vector<PictureLine> lines;
    if (cell.width <= 0 || cell.height <= 0) return lines;
    // Lines x + y = c for every multiple c of the spacing that crosses the cell.
    const int left = cell.left;
    const int top = cell.top;
    const int right = cell.left + cell.width;
    const int bottom = cell.top + cell.height;
    // c starts at the first multiple of the spacing past the top-left corner; a line through that
    // corner alone would have no length. Lines are clipped by the bottom and top edges. For cell
    // (0, 0, 16, 16) this gives (0,8)-(8,0), (0,16)-(16,0) and (8,16)-(16,8). Here right and
    // bottom are one past the last pixel, unlike PictureRect's own right() and bottom().
    int c = (left + top) / kHatchSpacing * kHatchSpacing;
    if (c <= left + top) c += kHatchSpacing;
    for (; c < right + bottom; c += kHatchSpacing) {
        const int x1 = std::max(left, c - bottom);
        const int x2 = std::min(right, c - top);
        lines.push_back({x1, c - x1, x2, c - x2});
    }
    return lines;
}

HeatMapModel::HeatMapModel(SlotTable table, std::vector<HeatMapMark> marks)
    : table_(std::move(table)), marks_(std::move(marks)) {
    bool first = true;
    for (const SlotScore& slot : table_) {
        if (slot.excluded) continue;
        // The first slot that is not excluded seeds both ends. When every slot is excluded, low
        // and high stay 0.
        low_ = first ? slot.score : std::min(low_, slot.score);
        high_ = first ? slot.score : std::max(high_, slot.score);
        first = false;
    }
}

bool HeatMapModel::excluded(int slot) const {
    return slot >= 0 && slot < static_cast<int>(table_.size()) &&
           table_[static_cast<std::size_t>(slot)].excluded;
}

Rgb HeatMapModel::cell_colour(int slot) const {
    // This also covers an empty table, so a model without a recommendation paints every cell grey.
    if (slot < 0 || slot >= static_cast<int>(table_.size())) return kExcludedFill;
    const SlotScore& score = table_[static_cast<std::size_t>(slot)];
    if (score.excluded) return kExcludedFill;
    // With every score equal there is nothing to tell apart: the middle of the scale.
    const double position = high_ > low_ ? (score.score - low_) / (high_ - low_) : 0.5;
    return heat_scale_colour(position);
}

Rgb HeatMapModel::mark_text_colour(int slot) const {
    const Rgb c = cell_colour(slot);
    // HSL lightness.
    const int lightness = std::max({c.red, c.green, c.blue}) + std::min({c.red, c.green, c.blue});
    return lightness > 255 ? Rgb{0, 0, 0} : Rgb{0xff, 0xff, 0xff};
}

Text HeatMapModel::day_date(int day) const {
    if (!has_slots()) return {};
    // The date is read from the first slot of the day's column.
    return date_key(table_[static_cast<std::size_t>(slot_index(day, 0))].start);
}

Text HeatMapModel::day_weekday(int day) const {
    if (!has_slots()) return {};
    return weekday_text(table_[static_cast<std::size_t>(slot_index(day, 0))].weekday);
}

std::string HeatMapModel::low_text() const {
    return number_text(low_, 2);
}

std::string HeatMapModel::high_text() const {
    return number_text(high_, 2);
}

std::string heat_map_svg(const HeatMapModel& model, const Text& title) {
    // The picture is always drawn at export size, whatever size the window's map has.
    const HeatMapLayout layout(HeatMapLayout::kPictureWidth, HeatMapLayout::kPictureHeight);
    const Rgb background{0xff, 0xff, 0xff};
    SvgWriter svg;
    std::string& out = svg.out();
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg.open("svg");
    svg.attribute("xmlns", "http://www.w3.org/2000/svg");
    svg.attribute("version", "1.1");
    svg.attribute("width", layout.width());
    svg.attribute("height", layout.height());
    svg.attribute("viewBox",
                  "0 0 " + std::to_string(layout.width()) + ' ' + std::to_string(layout.height()));
    // The font list holds single quotes, which become &apos; inside the attribute.
    svg.attribute("font-family", xml_escaped(kFontFamily));
    svg.attribute("font-size", kFontSize);
    out += ">\n";
    if (!title.empty()) {
        out += "<title>";
        out += xml_text(title);
        out += "</title>\n";
    }
    out += "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">";
    const auto& stops = heat_scale_stops();
    for (std::size_t i = 0; i < stops.size(); ++i) {
        svg.open("stop");
        // Uses the same stops as heat_scale_colour, at offsets 0, 0.25, 0.5, 0.75 and 1, so the
        // bar matches the cells.
        svg.attribute("offset", number_text(static_cast<double>(i) / (stops.size() - 1), 2));
        svg.attribute("stop-color", rgb_hex(stops[i]));
        out += "/>";
    }
    out += "</linearGradient></defs>\n";
    svg.open("rect");
    svg.attribute("width", layout.width());
    svg.attribute("height", layout.height());
    svg.attribute("fill", rgb_hex(background));
    out += "/>\n";

    // Hour labels are written even without slots; day titles need the table's dates.
    for (int hour = 0; hour < 24; ++hour)
        svg.text("hour", layout.hour_label(hour), Anchor::kEnd,
                 xml_text(heat_map_hour_label(hour)));
    if (model.has_slots()) {
        for (int day = 0; day < kSlotDays; ++day) {
            // Two lines, as the page writes them.
            PictureRect box = layout.day_title(day);
            // The title box is split in half: the date goes on top, the weekday below.
            box.height /= 2;
            svg.text("day", box, Anchor::kMiddle, xml_text(model.day_date(day)));
            box.top += box.height;
            svg.text("day", box, Anchor::kMiddle, xml_text(model.day_weekday(day)));
        }
    }

    for (int slot = 0; slot < kSlotCount; ++slot) {
        svg.open("rect");
        svg.attribute("class", "cell");
        svg.attribute("data-slot", slot);
        svg.rect_attributes(layout.cell(slot));
        svg.attribute("fill", rgb_hex(model.cell_colour(slot)));
        if (model.has_slots()) {
            out += "><title>";
            out += xml_text(heat_map_cell_title(model.table()[static_cast<std::size_t>(slot)]));
            out += "</title></rect>\n";
        } else {
            out += "/>\n";
        }
        // The hatch comes after the cell so it is drawn over the cell's grey fill; each line is
        // one M/L pair in a single path.
        if (!model.excluded(slot)) continue;
        std::string path;
        for (const PictureLine& l : hatch_lines(layout.cell(slot))) {
            path += 'M';
            path += std::to_string(l.x1) + ',' + std::to_string(l.y1);
            path += 'L';
            path += std::to_string(l.x2) + ',' + std::to_string(l.y2);
        }
        svg.open("path");
        svg.attribute("class", "hatch");
        svg.attribute("d", path);
        svg.attribute("stroke", rgb_hex(kHatchColour));
        svg.attribute("stroke-width", 1);
        out += "/>\n";
    }
    for (int day = 1; day < kSlotDays; ++day) {
        const PictureLine l = layout.day_separator(day);
        svg.open("line");
        svg.attribute("x1", l.x1);
        svg.attribute("y1", l.y1);
        svg.attribute("x2", l.x2);
        // Adds one to y2 because bottom() is the last pixel inside, so the line reaches through
        // the last row.
        svg.attribute("y2", l.y2 + 1);
        // Painting separators in the background colour leaves a white gap between days.
        svg.attribute("stroke", rgb_hex(background));
        out += "/>\n";
    }
    // Outlines last so that no neighbour paints over them.
    for (const HeatMapMark& mark : model.marks()) {
        if (mark.slot < 0 || mark.slot >= kSlotCount) continue;
        svg.open("rect");
        svg.attribute("class", "mark");
        svg.attribute("data-slot", mark.slot);
        svg.rect_attributes(layout.mark_outline(mark.slot));
        svg.attribute("fill", "none");
        svg.attribute("stroke", rgb_hex(kMarkColour));
        svg.attribute("stroke-width", 2);
        out += "/>\n";
        // The number is centred in the whole cell and coloured by that cell's lightness.
        svg.text("mark-number", layout.cell(mark.slot), Anchor::kMiddle,
                 std::to_string(mark.number), model.mark_text_colour(mark.slot));
    }

    svg.open("rect");
    svg.attribute("class", "legend-bar");
    svg.rect_attributes(layout.legend_bar());
    svg.attribute("fill", "url(#scale)");
    out += "/>\n";
    if (model.has_slots()) {
        svg.text("legend-low", layout.legend_low(), Anchor::kEnd, model.low_text());
        svg.text("legend-high", layout.legend_high(), Anchor::kStart, model.high_text());
    }
    svg.text("legend", layout.legend_text(), Anchor::kMiddle, xml_text(heat_map_legend_text()));
    out += "</svg>\n";
    // svg is local, so its string can be moved out.
    return std::move(out);
}

}  // namespace delist
