/*
 * Drives the main window's three analysis lists through the WindowTest fixture. It covers their
 * fixed 25-row by 9-column layout, the clear buttons, the menu fills, the radios that fill one
 * list with sales, price or level, and the guard that keeps one fill from starting while another
 * shows its message. Each list is read both through its Grid from analysis_page and through the
 * QTableView model that shows it. RecordingBoxes collects each message into shown, and its on_show
 * hook runs code while a message is up.
 */
#include "shell/analysis_page.hpp"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "analysis/grid.hpp"
#include "window_fixture.hpp"

namespace delist {
namespace {

// Uses the fixture's window and shown list and its helpers child, action, tabs and cell.
class AnalysisPageTest : public WindowTest {};

TEST_F(AnalysisPageTest, AnalysisListsShowAllTwentyFiveRowsWithoutScrolling) {
    window.show();
    // Expected column widths per list; the first column holds the hour labels.
    const std::vector<std::vector<int>> widths = {{100, 70, 80, 80, 80, 80, 80, 70, 70},
                                                  {90, 70, 80, 80, 80, 80, 80, 80, 70},
                                                  {90, 70, 80, 80, 80, 80, 80, 80, 70}};
    for (int list = 0; list < 3; ++list) {
        // The lists sit on tabs 1 to 3, so list i is reached at tab i + 1.
        tabs()->setCurrentIndex(list + 1);
        // Lets pending layout events run, so the widths and viewport belong to the page now shown.
        QTest::qWait(0);
        auto* view = child<QTableView>(QStringLiteral("zedi分析列表框%1").arg(list + 1));
        const QAbstractItemModel* model = view->model();
        ASSERT_EQ(model->rowCount(), 25);
        ASSERT_EQ(model->columnCount(), 9);
        // Rows 0 to 23 are the hours, from one in the morning to midnight, and row 24 holds the
        // totals.
        EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("凌晨1点"));
        EXPECT_EQ(model->index(11, 0).data().toString(), QStringLiteral("中午12点"));
        EXPECT_EQ(model->index(23, 0).data().toString(), QStringLiteral("午夜0点"));
        EXPECT_EQ(model->index(24, 0).data().toString(), QStringLiteral("总计"));
        EXPECT_TRUE(model->index(5, 3).data().toString().isEmpty());
        // Column 0 has no title, columns 1 to 7 show their own numbers until filled, and column 8
        // is the totals.
        EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QString());
        EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("1"));
        EXPECT_EQ(model->headerData(7, Qt::Horizontal).toString(), QStringLiteral("7"));
        EXPECT_EQ(model->headerData(8, Qt::Horizontal).toString(), QStringLiteral("总计"));
        for (int c = 0; c < 9; ++c) {
            EXPECT_EQ(view->horizontalHeader()->sectionSize(c),
                      widths[static_cast<std::size_t>(list)][static_cast<std::size_t>(c)]);
        }
        // The last row ends inside the viewport, the last column too.
        const QRect last = view->visualRect(model->index(24, 8));
        EXPECT_LE(last.bottom(), view->viewport()->height()) << list;
        EXPECT_LE(last.right(), view->viewport()->width()) << list;
        // A scroll maximum of 0 in both directions means the whole grid fits without scrolling.
        EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    }
}

TEST_F(AnalysisPageTest, ClearButtonResetsOnlyItsOwnList) {
    // Rows are loaded so the test can check that a clear does not drop them.
    window.append_rows(sample_rows());
    for (int list = 0; list < 3; ++list) {
        // The same title, text and icon go into every list, so the two lists not cleared can be
        // compared with the snapshot below.
        window.analysis_page(list).update_grid([](Grid& g) {
            g.set_column_title(2, "6-2");
            g.set_cell_text(4, 2, "9");
            g.set_cell_icon(4, 2, kIconTmall);
        });
    }
    const Grid filled = window.analysis_page(0).grid();
    // Button 2 clears list 2, which is analysis_page(1).
    QTest::mouseClick(child<QPushButton>(QStringLiteral("按钮2")), Qt::LeftButton);
    EXPECT_EQ(window.analysis_page(1).grid(), Grid());
    EXPECT_EQ(window.analysis_page(0).grid(), filled);
    EXPECT_EQ(window.analysis_page(2).grid(), filled);
    // Clearing a list leaves the window's four loaded rows in place.
    EXPECT_EQ(window.rows().size(), 4u);
    auto* view = child<QTableView>(QStringLiteral("zedi分析列表框2"));
    // After the clear, the column title goes back to its number and the cell shows no icon.
    EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("2"));
    EXPECT_TRUE(view->model()->index(4, 2).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(view->model()->rowCount(), 25);

    // Buttons 4 and 6 clear lists 1 and 3 in the same way.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("按钮4")), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("按钮6")), Qt::LeftButton);
    EXPECT_EQ(window.analysis_page(0).grid(), Grid());
    EXPECT_EQ(window.analysis_page(2).grid(), Grid());
}

TEST_F(AnalysisPageTest, MenuFillShowsTheMessageThenTheCaptionThenThePage) {
    window.append_rows(sample_rows());
    child<QLineEdit>(QStringLiteral("zedi链接编辑框"))->setText(QStringLiteral("手机壳"));
    // The caption is given a known text first, so the hook can tell whether it changed before the
    // message.
    auto* caption = child<QLabel>(QStringLiteral("标签9"));
    caption->setText(QStringLiteral("old"));
    QString caption_at_message;
    int page_at_message = -1;
    auto boxes = std::make_unique<RecordingBoxes>(shown);
    // on_show runs while the message is up and records the caption and page the user sees at that
    // moment.
    boxes->on_show = [&] {
        caption_at_message = caption->text();
        page_at_message = tabs()->currentIndex();
    };
    window.set_message_boxes(std::move(boxes));

    // The message comes first, while the old caption and page 0 are still shown; only afterward
    // does the caption change and tab 2 open.
    action(QStringLiteral("zedi菜单"), QStringLiteral("数据分析2"))->trigger();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("数据处理完成。请查看列表。"));
    EXPECT_EQ(shown[0].title, QStringLiteral("提示："));
    EXPECT_EQ(shown[0].icon, MessageBoxes::Icon::Information);
    EXPECT_FALSE(shown[0].yes_no);
    EXPECT_EQ(caption_at_message, QStringLiteral("old"));
    EXPECT_EQ(page_at_message, 0);
    EXPECT_EQ(caption->text(), QStringLiteral("此表为 手机壳 的人气搜索 下架时间分布图"));
    EXPECT_EQ(tabs()->currentIndex(), 2);

    // Only list 2 was filled, from the rows, with the clock's dates.
    EXPECT_EQ(window.analysis_page(0).grid(), Grid());
    EXPECT_EQ(window.analysis_page(2).grid(), Grid());
    auto* view = child<QTableView>(QStringLiteral("zedi分析列表框2"));
    EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("6-1"));
    EXPECT_EQ(view->model()->headerData(7, Qt::Horizontal).toString(), QStringLiteral("6-7"));
    // The totals in column 8 and row 24 equal the single entries, so no other row falls in those
    // hours or days.
    EXPECT_EQ(view->model()->index(23, 1).data().toString(), QStringLiteral("120"));
    EXPECT_EQ(view->model()->index(12, 3).data().toString(), QStringLiteral("88"));
    EXPECT_EQ(view->model()->index(24, 1).data().toString(), QStringLiteral("120"));
    EXPECT_EQ(view->model()->index(12, 8).data().toString(), QStringLiteral("88"));
}

TEST_F(AnalysisPageTest, MenuFillCaptionInLinkModeUsesTheSearchCaption) {
    struct Case {
        QString link;
        QString search_caption;
        QString expected;
    };
    // An http link takes the search caption as it was set. Plain keyword text is used as typed,
    // spaces kept, and the search caption is ignored.
    const std::vector<Case> cases = {
        {QStringLiteral("http://s.example/search?q=x"), QStringLiteral("搜索关键词为: 手机壳"),
         QStringLiteral("此表为 搜索关键词为: 手机壳 的人气搜索 下架时间分布图")},
        {QStringLiteral("a/b"), QString(), QStringLiteral("此表为  的人气搜索 下架时间分布图")},
        {QStringLiteral(" 手机 壳 "), QStringLiteral("ignored"),
         QStringLiteral("此表为  手机 壳  的人气搜索 下架时间分布图")},
    };
    for (const Case& c : cases) {
        child<QLineEdit>(QStringLiteral("zedi链接编辑框"))->setText(c.link);
        window.set_search_caption(to_text(c.search_caption));
        action(QStringLiteral("zedi菜单"), QStringLiteral("数据分析1"))->trigger();
        // Menu fill 1 writes list 1's caption into 标签2 and opens tab 1 on every run.
        EXPECT_EQ(child<QLabel>(QStringLiteral("标签2"))->text(), c.expected);
        EXPECT_EQ(tabs()->currentIndex(), 1);
    }
}

TEST_F(AnalysisPageTest, RadiosFillTheirOwnListWithoutCaptionOrSwitch) {
    window.append_rows(sample_rows());
    // Tab 4 is chosen first, to show that the radios do not switch the page.
    tabs()->setCurrentIndex(4);

    QTest::mouseClick(child<QRadioButton>(QStringLiteral("单选框8")),
                      Qt::LeftButton);  // level, list 3
    // The level and price fills show no message.
    EXPECT_TRUE(shown.empty());
    auto* view = child<QTableView>(QStringLiteral("zedi分析列表框3"));
    EXPECT_EQ(view->model()->index(23, 1).data().toString(), QStringLiteral("五金冠"));
    EXPECT_EQ(window.analysis_page(2).grid().cell_icon(23, 1),
              kIconTmall);  // a flagship store's nick
    EXPECT_EQ(window.analysis_page(2).grid().cell_icon(12, 3), kIconBlueCrown);
    EXPECT_FALSE(view->model()->index(12, 3).data(Qt::DecorationRole).isNull());
    EXPECT_TRUE(view->model()->index(24, 1).data().toString().isEmpty());  // no totals

    QTest::mouseClick(child<QRadioButton>(QStringLiteral("单选框6")),
                      Qt::LeftButton);  // price, list 2
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(cell(1, 23, 1), QStringLiteral("19.90"));
    EXPECT_EQ(cell(1, 12, 3), QStringLiteral("9.90"));

    QTest::mouseClick(child<QRadioButton>(QStringLiteral("单选框1")),
                      Qt::LeftButton);  // sales, list 1
    // Only the sales radio shows the completion message; it sets no caption and keeps the page.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("数据处理完成。请查看列表。"));
    EXPECT_EQ(cell(0, 23, 1), QStringLiteral("120"));
    EXPECT_EQ(cell(0, 24, 3), QStringLiteral("88"));
    EXPECT_TRUE(child<QLabel>(QStringLiteral("标签2"))->text().isEmpty());
    EXPECT_EQ(tabs()->currentIndex(), 4);

    // Clicking the chosen radio again runs the fill again.
    QTest::mouseClick(child<QRadioButton>(QStringLiteral("单选框1")), Qt::LeftButton);
    // A click on the already checked radio fills again. The message count rises to two, and the
    // totals stay the same rather than doubling.
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(cell(0, 24, 3), QStringLiteral("88"));
}

TEST_F(AnalysisPageTest, ViewSwitchesShowTheSalesOfOneFill) {
    window.append_rows(sample_rows());
    // The sales view alone, on a window of its own.
    const Grid sales_once = [] {
        MainWindow alone;
        std::vector<ShownBox> ignored;
        alone.set_message_boxes(std::make_unique<RecordingBoxes>(ignored));
        // The clock is fixed to kNow so that the date titles match the fixture's.
        alone.set_clock([] { return kNow; });
        alone.append_rows(sample_rows());
        alone.analysis_page(0).run_view(GridView::Sales);
        return alone.analysis_page(0).grid();
    }();
    ASSERT_EQ(to_qstring(sales_once.cell_text(23, 1)), QStringLiteral("120"));

    // Each step clicks a radio of list 1 and names the view it should show.
    const struct {
        const char* radio;
        GridView view;
    } sequence[] = {{"单选框1", GridView::Sales},
                    {"单选框3", GridView::Price},
                    {"单选框1", GridView::Sales},
                    {"单选框2", GridView::Level},
                    {"单选框1", GridView::Sales}};
    for (const auto& step : sequence) {
        QTest::mouseClick(child<QRadioButton>(QString::fromUtf8(step.radio)), Qt::LeftButton);
        const Grid& grid = window.analysis_page(0).grid();
        switch (step.view) {
            case GridView::Sales:
                // Coming back to sales after price or level must give the very same grid, so
                // nothing the other views wrote may remain.
                EXPECT_EQ(grid, sales_once) << step.radio;
                break;
            case GridView::Price:
                EXPECT_EQ(cell(0, 23, 1), QStringLiteral("19.90"));
                EXPECT_EQ(grid.cell_icon(23, 1), kIconNone);
                EXPECT_TRUE(cell(0, 24, 1).isEmpty());  // no totals of another view
                break;
            case GridView::Level:
                EXPECT_EQ(cell(0, 23, 1), QStringLiteral("五金冠"));
                EXPECT_EQ(grid.cell_icon(23, 1), kIconTmall);
                EXPECT_TRUE(cell(0, 24, 1).isEmpty());
                break;
        }
    }
    // The same keyword read again adds every row a second time: the grid does not change.
    window.append_rows(sample_rows());
    QTest::mouseClick(child<QRadioButton>(QStringLiteral("单选框1")), Qt::LeftButton);
    EXPECT_EQ(window.analysis_page(0).grid(), sales_once);
}

TEST_F(AnalysisPageTest, AFillNeverRunsInsideAnother) {
    window.append_rows(sample_rows());
    auto boxes = std::make_unique<RecordingBoxes>(shown);
    RecordingBoxes* raw = boxes.get();
    window.set_message_boxes(std::move(boxes));
    // While the completion message is up, the user picks another fill.
    raw->on_show = [&] {
        // Both a menu fill and a direct run_view are tried while the first fill's message is up.
        action(QStringLiteral("zedi菜单"), QStringLiteral("数据分析3"))->trigger();
        window.analysis_page(1).run_view(GridView::Price);
    };
    action(QStringLiteral("zedi菜单"), QStringLiteral("数据分析1"))->trigger();
    // Only one message was shown, lists 2 and 3 stay empty and the page stays on tab 1, so neither
    // nested fill ran.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(window.analysis_page(1).grid(), Grid());
    EXPECT_EQ(window.analysis_page(2).grid(), Grid());
    EXPECT_EQ(tabs()->currentIndex(), 1);
    // Once it is over, fills run again.
    raw->on_show = nullptr;
    window.analysis_page(1).run_view(GridView::Price);
    EXPECT_EQ(cell(1, 23, 1), QStringLiteral("19.90"));
}

}  // namespace
}  // namespace delist
