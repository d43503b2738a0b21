#include "shell/plan_grid.hpp"

#include <gtest/gtest.h>

#include <QTableWidget>

#include "analysis/recommend.hpp"
#include "shell/qt_text.hpp"

namespace delist {
namespace {

// A Saturday morning: day 0 of the grid is Saturday.
const DateTime kNow{2026, 12, 12, 10, 30, 0};

Text gbk(const char16_t* text) {
    return to_text(QString::fromUtf16(text));
}

// Moves and ticks in order, each allowed or refused by the gap of 3 hours from the other ticked
// items, across the week's end too; the ticked items at their slots are then the choices.
TEST(PlanGrid, UntickedAndMovedItemsKeepTheGap) {
    PlanGrid grid;
    grid.set_plan({{"7001", gbk(u"连衣裙"), slot_index(1, 13), slot_index(6, 21)},
                   {"7002", gbk(u"短袖T恤"), std::nullopt, slot_index(2, 20)},
                   {"7003", gbk(u"牛仔裤"), slot_index(3, 9), slot_index(0, 22)}},
                  3, kNow);
    enum Step { Move, Untick, Tick };
    const struct {
        Step step;
        int item;
        int slot;
        bool done;
        const char16_t* named;  // the item a refusal names
    } steps[] = {
        {Move, 0, slot_index(2, 22), false, u"短袖T恤"},  // two hours from 7002
        {Move, 0, slot_index(2, 23), true, nullptr},      // three hours: kept
        {Move, 2, slot_index(6, 23), true, nullptr},
        {Move, 1, slot_index(0, 1), false, u"牛仔裤"},  // two hours past the week's end
        {Untick, 2, 0, true, nullptr},
        {Move, 1, slot_index(0, 1), true, nullptr},   // an unticked item takes no room
        {Tick, 2, 0, false, nullptr},                 // back only where it keeps the gap
        {Move, 2, slot_index(4, 4), false, nullptr},  // unticked: not moved
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(&s - steps));
        QString why;
        switch (s.step) {
            case Move:
                EXPECT_EQ(grid.move_item(s.item, s.slot, &why), s.done);
                if (s.named) {
                    EXPECT_TRUE(why.contains(QString::fromUtf16(s.named))) << why.toStdString();
                }
                break;
            case Untick:
                grid.set_ticked(s.item, false);
                EXPECT_FALSE(grid.ticked(s.item));
                break;
            case Tick:
                grid.set_ticked(s.item, true);
                EXPECT_EQ(grid.ticked(s.item), s.done);
                break;
        }
    }
    // A title learnt later (the shop read after the plan) changes nothing the seller did.
    grid.set_title(1, gbk(u"短袖T恤 白"));
    EXPECT_FALSE(grid.ticked(2));
    const std::vector<PlanGrid::Choice> chosen = grid.chosen();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].item.item_id, "7001");
    EXPECT_EQ(chosen[0].at, (DateTime{2026, 12, 14, 23, 0, 0}));
    EXPECT_EQ(chosen[1].item.item_id, "7002");
    EXPECT_EQ(chosen[1].item.title, gbk(u"短袖T恤 白"));
    // Saturday 01:00 has passed this week: the next one.
    EXPECT_EQ(chosen[1].at, (DateTime{2026, 12, 19, 1, 0, 0}));

    // The grid shows where each delists now and where the plan puts the ticked ones.
    auto* cells = grid.findChild<QTableWidget*>(QStringLiteral("plan_cells"));
    ASSERT_NE(cells, nullptr);
    const auto cell = [&](int day, int hour) {
        return cells->item(hour, day) ? cells->item(hour, day)->text() : QString();
    };
    EXPECT_EQ(cell(1, 13), QStringLiteral("现 连衣裙"));
    EXPECT_EQ(cell(2, 23), QStringLiteral("新 连衣裙"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("新 短袖T恤 白"));
    EXPECT_EQ(cell(3, 9), QStringLiteral("现 牛仔裤"));
    EXPECT_EQ(cell(6, 23), QString());  // unticked: no new slot
}

}  // namespace
}  // namespace delist
