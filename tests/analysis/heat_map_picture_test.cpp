/*
 * Tests the heat-map picture. It covers the colour scale, the SVG built from a HeatMapModel over a
 * recommendation's slot table and marks, and HeatMapLayout's cell geometry. sample() runs
 * recommend on two competitor rows with hours 0 to 7 excluded. Each SVG test parses the output
 * with a test XML parser and picks out elements by name and class. The checks cover one coloured
 * cell per slot, grey hatched excluded cells, label order, outlined numbered marks, escaping of
 * every text, and cells that tile the drawing area without gaps.
 */
#include "analysis/heat_map_picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "../support/xml_tree.hpp"
#include "text/encoding.hpp"

namespace delist {
namespace {

// A Saturday.
const DateTime kNow{2026, 12, 12, 10, 30, 0};

// Level and price are fixed; only nick, delisting time and sales vary. The sales number is turned
// into text because ItemRow holds text.
ItemRow competitor(const Text& delist_time, int sales, const Text& nick) {
    ItemRow row;
    row.nick = nick;
    row.level = "三钻";
    row.price = "99.00";
    row.delist_time = delist_time;
    row.sales = int_to_text(sales);
    return row;
}

// A strong rival on Friday 21 and one whose nick is markup, hours 0-7 excluded.
Recommendation sample(const std::vector<OwnItemSales>& own = {OwnItemSales(100)}) {
    // Marks hours 0 to 7 excluded on every day, which the first SVG test checks cell by cell.
    RecommendOptions options;
    for (int hour = 0; hour < 8; ++hour)
        options.excluded_hours[static_cast<std::size_t>(hour)] = true;
    // The 5000-sales rival makes Friday 21:00 the worst slot. The markup nick lands on Sunday
    // 20:00, where EscapesEveryText looks for it.
    const ItemRows rows = {competitor("2026-12-18 21:10:00", 5000, "强敌"),
                           competitor("2026-12-13 20:05:00", 150, "<b>\"邻居\" & 'co'</b>\x01")};
    return recommend(rows, own, options, kNow);
}

// A parse error is recorded as a test failure and gives an empty element. The test then fails on
// its later checks instead of stopping on the exception.
test::XmlElement parse(const std::string& svg) {
    try {
        return test::parse_xml(svg);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return {};
    }
}

// std::stoi throws on a missing or non-numeric attribute, and googletest reports that as a failure
// of the test.
int attribute_int(const test::XmlElement& e, const std::string& key) {
    return std::stoi(e.attribute(key));
}

// Positions from 0 to 1 run linearly through the five stops, so each stop is a quarter apart.
// Positions below 0 clamp to the first stop and those above 1 to the last. NaN and infinity both
// give the first stop. Worked example: 0.125 is half of the first segment. The red channel is
// (0x44 + 0x3b) / 2 = 63.5, which comes out as 0x40, so halves round up.
TEST(HeatScaleColour, RunsThroughTheStopsAndHoldsAtTheEnds) {
    const auto& stops = heat_scale_stops();
    const struct {
        double position;
        Rgb colour;
    } cases[] = {
        {0.0, stops[0]},
        {1.0, stops[4]},
        {0.5, stops[2]},
        {-3.0, stops[0]},
        {7.0, stops[4]},
        {std::nan(""), stops[0]},
        {INFINITY, stops[0]},
        // Halfway between the first two stops 0x440154 and 0x3b528b.
        {0.125, Rgb{0x40, 0x2a, 0x70}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rgb_hex(heat_scale_colour(c.position)), rgb_hex(c.colour)) << c.position;
}

// The picture is well-formed XML with one cell per slot, each filled with its score's colour on
// the scale between the lowest and the highest score, the excluded hours grey and hatched.
TEST(HeatMapSvg, HasOneCellPerSlotInItsScoresColour) {
    const Recommendation r = sample();
    // With no item numbers, heat_map_marks marks the top slots of the ranking; here the count is
    // 5.
    const HeatMapModel model(r.table, heat_map_marks(r, {}, 5));
    const test::XmlElement svg = parse(heat_map_svg(model));
    ASSERT_EQ(svg.name, "svg");
    EXPECT_EQ(svg.attribute("xmlns"), "http://www.w3.org/2000/svg");

    // Low and high are taken over non-excluded slots only. The lowest score maps to 0 and the
    // highest to 1, and excluded cells get fixed grey instead.
    double low = INFINITY;
    double high = -INFINITY;
    for (const SlotScore& s : r.table) {
        if (s.excluded) continue;
        low = std::min(low, s.score);
        high = std::max(high, s.score);
    }
    const auto cells = svg.all("rect", "cell");
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(kSlotCount));
    std::set<int> seen;
    int excluded = 0;
    for (const test::XmlElement* cell : cells) {
        const int slot = attribute_int(*cell, "data-slot");
        seen.insert(slot);
        const SlotScore& s = r.table.at(static_cast<std::size_t>(slot));
        const Rgb expected =
            s.excluded ? Rgb{0xd0, 0xd0, 0xd0} : heat_scale_colour((s.score - low) / (high - low));
        EXPECT_EQ(cell->attribute("fill"), rgb_hex(expected)) << slot;
        // Excluded slots must be exactly the hours 0 to 7 set in sample().
        EXPECT_EQ(s.excluded, s.hour < 8) << slot;
        excluded += s.excluded;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSlotCount));
    EXPECT_EQ(excluded, 8 * kSlotDays);
    // Each excluded cell gets exactly one hatch path.
    EXPECT_EQ(svg.all("path", "hatch").size(), static_cast<std::size_t>(excluded));
    // The best slot brightest, the rival's darkest.
    const auto fill_of = [&](int slot) {
        for (const test::XmlElement* cell : cells)
            if (attribute_int(*cell, "data-slot") == slot) return cell->attribute("fill");
        return std::string{};
    };
    EXPECT_EQ(fill_of(r.ranking.front()), rgb_hex(heat_scale_stops()[4]));
    EXPECT_EQ(fill_of(r.ranking.back()), rgb_hex(heat_scale_stops()[0]));
}

// Days are columns left to right from today, hours rows from 1 o'clock at the top to 0 at the
// bottom, as on the page; the legend tells the scale's ends.
TEST(HeatMapSvg, LabelsTheDaysAndHoursInThePagesOrder) {
    const Recommendation r = sample();
    const HeatMapModel model(r.table, {});
    const test::XmlElement svg = parse(heat_map_svg(model));

    // Sorting the hour labels by y shows their order from top to bottom. 1 o'clock is first, noon
    // is twelfth and 0 o'clock is last, matching the grid's hour rows.
    const auto hours = svg.all("text", "hour");
    ASSERT_EQ(hours.size(), 24u);
    std::vector<std::pair<int, std::string>> by_height;
    for (const auto* h : hours) by_height.emplace_back(attribute_int(*h, "y"), h->text);
    std::sort(by_height.begin(), by_height.end());
    EXPECT_EQ(by_height.front().second, utf8_of("凌晨1点"));
    EXPECT_EQ(by_height[11].second, utf8_of("中午12点"));
    EXPECT_EQ(by_height.back().second, utf8_of("午夜0点"));

    const auto days = svg.all("text", "day");
    ASSERT_EQ(days.size(), 14u);  // date and weekday of each
    std::vector<std::pair<int, std::string>> by_column;
    // Day labels arrive in pairs, date text then weekday text. Each pair is keyed by the date
    // label's x and then sorted into left-to-right order.
    for (std::size_t i = 0; i < days.size(); i += 2)
        by_column.emplace_back(attribute_int(*days[i], "x"),
                               days[i]->text + ' ' + days[i + 1]->text);
    std::sort(by_column.begin(), by_column.end());
    EXPECT_EQ(by_column.front().second, utf8_of("12-12 周六"));
    EXPECT_EQ(by_column.back().second, utf8_of("12-18 周五"));

    // A cell of Friday 0 o'clock lies in the last column and the last row.
    const HeatMapLayout layout(HeatMapLayout::kPictureWidth, HeatMapLayout::kPictureHeight);
    // Day 6 is the last column. Hour 0 is drawn at the bottom, so this cell's right and bottom
    // edges are the cell area's.
    const PictureRect corner = layout.cell(slot_index(6, 0));
    EXPECT_EQ(corner.right(), layout.cells().right());
    EXPECT_EQ(corner.bottom(), layout.cells().bottom());

    // The legend's end labels come from the model's low and high texts. The legend text and a
    // single bar complete it.
    ASSERT_EQ(svg.all("text", "legend-low").size(), 1u);
    EXPECT_EQ(svg.all("text", "legend-low")[0]->text, model.low_text());
    EXPECT_EQ(svg.all("text", "legend-high")[0]->text, model.high_text());
    EXPECT_EQ(svg.all("text", "legend")[0]->text, utf8_of(heat_map_legend_text()));
    EXPECT_EQ(svg.all("rect", "legend-bar").size(), 1u);
}

// The top slots, or a plan's slots by the numbers the seller knows the items by, are outlined
// and numbered inside their cells.
TEST(HeatMapSvg, OutlinesTheMarkedSlotsWithTheirNumbers) {
    const Recommendation one = sample();
    // Two own items numbered 1 and 2 give a plan with two entries.
    const Recommendation plan =
        sample({OwnItemSales(100, {}, {}, {}, 1), OwnItemSales(40, {}, {}, {}, 2)});
    ASSERT_EQ(plan.plan.size(), 2u);
    const struct {
        const char* name;
        const Recommendation& r;
        std::vector<int> numbers;
        std::vector<HeatMapMark> marks;
    } cases[] = {
        {"ranking", one, {}, {{one.ranking[0], 1}, {one.ranking[1], 2}, {one.ranking[2], 3}}},
        {"plan",
         plan,
         {4, 9},
         {{slot_index(plan.plan[0].slot->day, plan.plan[0].slot->hour),
           plan.plan[0].item == 1 ? 4 : 9},
          {slot_index(plan.plan[1].slot->day, plan.plan[1].slot->hour),
           plan.plan[1].item == 1 ? 4 : 9}}},
    };
    const HeatMapLayout layout(HeatMapLayout::kPictureWidth, HeatMapLayout::kPictureHeight);
    for (const auto& c : cases) {
        // Without numbers, the top three ranking slots are marked 1, 2 and 3. With numbers, each
        // plan entry is marked numbers[item - 1], so item 1 shows 4 and item 2 shows 9. Marks,
        // outlines and number texts keep the same order.
        const std::vector<HeatMapMark> marks = heat_map_marks(c.r, c.numbers, 3);
        ASSERT_EQ(marks.size(), c.marks.size()) << c.name;
        const test::XmlElement svg = parse(heat_map_svg(HeatMapModel(c.r.table, marks)));
        const auto outlines = svg.all("rect", "mark");
        const auto numbers = svg.all("text", "mark-number");
        ASSERT_EQ(outlines.size(), c.marks.size()) << c.name;
        ASSERT_EQ(numbers.size(), c.marks.size()) << c.name;
        for (std::size_t i = 0; i < c.marks.size(); ++i) {
            EXPECT_EQ(marks[i].slot, c.marks[i].slot) << c.name << i;
            EXPECT_EQ(marks[i].number, c.marks[i].number) << c.name << i;
            const PictureRect cell = layout.cell(c.marks[i].slot);
            EXPECT_EQ(attribute_int(*outlines[i], "data-slot"), c.marks[i].slot) << c.name;
            EXPECT_EQ(outlines[i]->attribute("fill"), "none");
            EXPECT_EQ(outlines[i]->attribute("stroke"), rgb_hex(kMarkColour));
            // Only the outline's top-left corner and the number's anchor are checked to lie inside
            // the marked cell.
            EXPECT_TRUE(
                cell.contains(attribute_int(*outlines[i], "x"), attribute_int(*outlines[i], "y")))
                << c.name;
            EXPECT_EQ(numbers[i]->text, std::to_string(c.marks[i].number)) << c.name;
            EXPECT_TRUE(
                cell.contains(attribute_int(*numbers[i], "x"), attribute_int(*numbers[i], "y")))
                << c.name;
        }
    }
}

// Nicks from the marketplace and the caller's title reach the picture as text, whatever they
// hold; characters XML cannot carry are left out.
TEST(HeatMapSvg, EscapesEveryText) {
    const Recommendation r = sample();
    // The caption holds markup characters and a \x02 control character.
    const std::string svg = heat_map_svg(HeatMapModel(r.table, {}), "连衣裙 <新款> & \"夏\"\x02");
    const test::XmlElement root = parse(svg);
    // One title for the whole picture plus one inside each cell.
    ASSERT_EQ(root.all("title").size(), 1u + kSlotCount);
    EXPECT_EQ(root.all("title")[0]->text, utf8_of("连衣裙 <新款> & \"夏\""));
    // Sunday 20 holds the rival with the markup nick.
    const auto cells = root.all("rect", "cell");
    // slot_index(1, 20) is day 1 after the Saturday now, at hour 20. The cell's first child is its
    // title.
    const std::string title =
        cells.at(static_cast<std::size_t>(slot_index(1, 20)))->children.at(0).text;
    // The markup survives parsing as plain text, which means it was escaped rather than written as
    // elements.
    EXPECT_NE(title.find("<b>\"" + utf8_of("邻居") + "\" & 'co'</b>"), std::string::npos) << title;
    // The \x01 in the nick is dropped completely, since XML cannot carry it even escaped.
    EXPECT_EQ(svg.find('\x01'), std::string::npos);
}

TEST(HeatMapLayout, CellsTileTheAreaAndPointsFindTheirSlot) {
    for (const auto& [width, height] :
         {std::pair{HeatMapLayout::kPictureWidth, HeatMapLayout::kPictureHeight},
          std::pair{437, 401}, std::pair{20, 20}}) {
        // The default size, an odd size and a tiny one each tile the cell area.
        const HeatMapLayout layout(width, height);
        int area = 0;
        for (int slot = 0; slot < kSlotCount; ++slot) {
            const PictureRect cell = layout.cell(slot);
            area += cell.width * cell.height;
            // At 20 by 20 some cells have no area, so the corner lookup is skipped for them.
            if (cell.width > 0 && cell.height > 0) {
                EXPECT_EQ(layout.slot_at(cell.left, cell.top), slot) << width;
                EXPECT_EQ(layout.slot_at(cell.right(), cell.bottom()), slot) << width;
            }
            for (const PictureLine& l : hatch_lines(cell)) {
                EXPECT_TRUE(l.x1 >= cell.left && l.x2 <= cell.left + cell.width) << slot;
                EXPECT_TRUE(l.y2 >= cell.top && l.y1 <= cell.top + cell.height) << slot;
                // x + y is constant along each hatch line, so every line runs diagonally. That
                // constant is a multiple of kHatchSpacing, so hatches in neighbouring cells line
                // up.
                EXPECT_EQ(l.x1 + l.y1, l.x2 + l.y2);
                EXPECT_EQ((l.x1 + l.y1) % kHatchSpacing, 0);
            }
        }
        // Cell areas sum to the whole cell area, and slot_at returns -1 for points just outside
        // it.
        EXPECT_EQ(area, layout.cells().width * layout.cells().height) << width;
        EXPECT_EQ(layout.slot_at(layout.cells().left - 1, layout.cells().top), -1);
        EXPECT_EQ(layout.slot_at(layout.cells().left, layout.cells().bottom() + 1), -1);
    }
}

}  // namespace
}  // namespace delist
