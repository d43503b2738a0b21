// The lists' models keep the item-model contract while they are filled, marked and cleared: a
// checker watches every change, no change resets the model, and a view keeps its selection and
// current cell across them.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <functional>

#include "analysis/distribution.hpp"
#include "analysis/precise.hpp"
#include "shell/grid_model.hpp"
#include "shell/item_rows_model.hpp"
#include "shell/qt_text.hpp"

namespace delist {
namespace {

using Tester = QAbstractItemModelTester;

const DateTime kNow{2026, 6, 1, 10, 0, 0};

ItemRow row(const char* delist_time, const char* sales, const char* id) {
    ItemRow r;
    r.title = "t";
    r.nick = "n";
    r.level = to_text(QStringLiteral("三钻"));
    r.delist_time = delist_time;
    r.price = "1.00";
    r.sales = sales;
    r.item_id = id;
    return r;
}

const ItemRows kRows = {row("2026-06-01 00:30:00", "35", "1"),
                        row("2026-06-03 13:10:00", "88", "2")};

struct GridChange {
    const char* name;
    std::function<void(Grid&)> change;
    QRect cells;      // rows and columns reported changed (empty: none)
    int first_title;  // first and last column retitled (-1: none)
    int last_title;
};

class GridModelChanges : public ::testing::TestWithParam<GridChange> {};

TEST_P(GridModelChanges, ReportTheCellsAndTitlesTheyTouchWithoutAReset) {
    GridModel model(colour_value(0, 0, 0), colour_value(255, 255, 255));
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    // A filled and marked grid to start from, as a user would have it.
    model.update([](Grid& g) {
        fill_grid_by_sales(kRows, g, kNow);
        mark_grid(g, 50, 60);
    });
    QTableView view;
    view.setModel(&model);
    const QModelIndex picked = model.index(5, 3);
    view.selectionModel()->setCurrentIndex(picked, QItemSelectionModel::ClearAndSelect);

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy cells(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy titles(&model, &QAbstractItemModel::headerDataChanged);
    model.update(GetParam().change);

    EXPECT_EQ(reset.count(), 0);
    if (GetParam().cells.isEmpty()) {
        EXPECT_EQ(cells.count(), 0);
    } else {
        ASSERT_EQ(cells.count(), 1);
        const auto top_left = cells[0][0].value<QModelIndex>();
        const auto bottom_right = cells[0][1].value<QModelIndex>();
        EXPECT_EQ(QRect(QPoint(top_left.column(), top_left.row()),
                        QPoint(bottom_right.column(), bottom_right.row())),
                  GetParam().cells);
    }
    if (GetParam().first_title < 0) {
        EXPECT_EQ(titles.count(), 0);
    } else {
        ASSERT_EQ(titles.count(), 1);
        EXPECT_EQ(titles[0][1].toInt(), GetParam().first_title);
        EXPECT_EQ(titles[0][2].toInt(), GetParam().last_title);
    }
    EXPECT_EQ(view.selectionModel()->currentIndex(), picked);
    EXPECT_TRUE(view.selectionModel()->isSelected(picked));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, GridModelChanges,
    ::testing::Values(
        // 6-1 00:30 is row 23 of column 1, 6-3 13:10 row 12 of column 3. A day later 6-1 is
        // gone and 6-3 is column 2: the fill starts from the empty grid, so the two old marked
        // cells, the new one and the totals are reported, and the seven dates.
        GridChange{"FillOneDayLater",
                   [](Grid& g) {
                       fill_grid_by_sales(kRows, g, DateTime{2026, 6, 2, 10, 0, 0});
                   },
                   QRect(QPoint(1, 12), QPoint(8, 24)), 1, 7},
        GridChange{"Retitle",
                   [](Grid& g) {
                       g.set_column_title(5, "x");
                       g.set_column_title(6, "y");
                   },
                   QRect(), 5, 6},
        // 35 stays green, 88 turns from red to green.
        GridChange{"MarkAgainst100", [](Grid& g) { mark_grid(g, 100, 120); },
                   QRect(QPoint(3, 12), QPoint(3, 12)), -1, -1},
        GridChange{"OneCell", [](Grid& g) { g.set_cell_text(3, 4, "9"); },
                   QRect(QPoint(4, 3), QPoint(4, 3)), -1, -1},
        GridChange{"Clear", [](Grid& g) { g.reset(); }, QRect(QPoint(1, 0), QPoint(8, 24)), 1, 7},
        GridChange{"Nothing", [](Grid&) {}, QRect(), -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GridModelColours, AColouredCellIsRedrawnAloneAndTheFrameWhole) {
    GridModel model(colour_value(0, 0, 0), colour_value(255, 255, 255));
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    QSignalSpy cells(&model, &QAbstractItemModel::dataChanged);
    model.set_cell_colour(5, 3, 0, colour_value(255, 0, 0), true);
    ASSERT_EQ(cells.count(), 1);
    EXPECT_EQ(cells[0][0].value<QModelIndex>(), model.index(5, 3));
    EXPECT_EQ(cells[0][1].value<QModelIndex>(), model.index(5, 3));
    EXPECT_EQ(model.index(5, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));

    model.prepare_frame();
    ASSERT_EQ(cells.count(), 2);
    EXPECT_EQ(cells[1][1].value<QModelIndex>(), model.index(24, 8));
    EXPECT_EQ(model.index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(236, 236, 236));
}

TEST(ItemRowsModel, AppendsAndClearsAsInsertedAndRemovedRows) {
    ItemRowsModel model;
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.append(kRows);
    model.append({});
    model.append({kRows[0]});
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[1][1].toInt(), 2);
    EXPECT_EQ(inserted[1][2].toInt(), 2);
    EXPECT_EQ(model.index(2, 0).data().toString(), QStringLiteral("3"));
    EXPECT_EQ(model.index(2, 9).data().toString(), QStringLiteral("1"));

    model.clear();
    model.clear();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 2);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 0);
    model.append({kRows[1]});
    EXPECT_EQ(model.rows()[0].row_no, "1");
}

}  // namespace
}  // namespace delist
