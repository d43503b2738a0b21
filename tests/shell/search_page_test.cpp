/*
 * Checks the search page through the window built by WindowTest, whose helpers child, action,
 * sample_rows, the list opened and window itself are used throughout. Rows appended in several
 * reads are renumbered from 1 and shown in the data list. Both context menus open at the pointer
 * on a right click, or at the asked-for point on a keyboard request, 3 pixels right and below. The
 * action that opens an item page does so only for a selected row with an id. Clearing the list
 * touches only the rows and the keyword box.
 */
#include "shell/search_page.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "market/settings.hpp"
#include "shell/analysis_page.hpp"
#include "window_fixture.hpp"

namespace delist {
namespace {

class SearchPageTest : public WindowTest {};

TEST_F(SearchPageTest, AppendedRowsAreNumberedAcrossReads) {
    ItemRows rows = sample_rows();
    // A number set by the caller is overwritten: the window numbers rows itself, so this row still
    // comes out as "1".
    rows[0].row_no = "77";
    window.append_rows({rows[0], rows[1]});
    window.append_rows({rows[2]});
    ASSERT_EQ(window.rows().size(), 3u);
    EXPECT_EQ(window.rows()[0].row_no, "1");
    EXPECT_EQ(window.rows()[2].row_no, "3");
    auto* list = child<QTableView>(QStringLiteral("zedi数据列表框"));
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->index(2, 0).data().toString(), QStringLiteral("3"));
    EXPECT_EQ(list->model()->index(1, 1).data().toString(), QStringLiteral("手机壳 磨砂"));
    // Column 9 holds the item id; the third sample row's id is 1003, the same id the open-item
    // test below expects.
    EXPECT_EQ(list->model()->index(2, 9).data().toString(), QStringLiteral("1003"));
    // The id column exists in the model but is given zero width.
    EXPECT_EQ(list->horizontalHeader()->sectionSize(9), 0);
}

TEST_F(SearchPageTest, MenusOpenAtThePointerOnRightClickAndButton) {
    window.show();
    QTest::qWait(0);
    auto* list = child<QTableView>(QStringLiteral("zedi数据列表框"));
    auto* data_menu = child<QMenu>(QStringLiteral("菜单"));
    // A right click on an empty list, and on its header, opens the menu at the pointer.
    for (QWidget* where : {list->viewport(), list->horizontalHeader()->viewport()}) {
        // The header viewport is only a few pixels tall, so its point uses y = 5 to stay inside
        // it, while the list body uses y = 200.
        const QPoint at(100, where == list->viewport() ? 200 : 5);
        // The pointer is moved onto the clicked point first, so the expected position can be read
        // back from QCursor::pos().
        QCursor::setPos(where->mapToGlobal(at));
        QContextMenuEvent right_click(QContextMenuEvent::Mouse, at, where->mapToGlobal(at));
        QApplication::sendEvent(where, &right_click);
        EXPECT_TRUE(data_menu->isVisible());
        EXPECT_EQ(data_menu->pos(), QCursor::pos() + QPoint(3, 3));
        if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR"))
            data_menu->grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                                   QStringLiteral("/data_list_menu.png"));
        data_menu->close();
    }

    auto* processing_menu = child<QMenu>(QStringLiteral("zedi菜单"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("zedi分析按钮")), Qt::LeftButton);
    EXPECT_TRUE(processing_menu->isVisible());
    processing_menu->close();
    QStringList items;
    for (QAction* a : processing_menu->actions()) items << a->text();
    EXPECT_EQ(items, QStringList({"数据分析1", "数据分析2", "数据分析3"}));
    // The list asks for a custom context menu, so placement is up to the page's own handler and
    // not Qt's default.
    EXPECT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);
}

// Opened from the keyboard, or with the pointer moved on, the menu still opens where it was asked.
TEST_F(SearchPageTest, DataListMenuOpensAtTheRequestNotThePointer) {
    window.show();
    QTest::qWait(0);
    auto* list = child<QTableView>(QStringLiteral("zedi数据列表框"));
    auto* data_menu = child<QMenu>(QStringLiteral("菜单"));
    // The pointer is parked at (400, 400), away from every requested point, so a menu placed at
    // the pointer would fail the position check.
    QCursor::setPos(list->viewport()->mapToGlobal(QPoint(400, 400)));
    for (QWidget* where : {list->viewport(), list->horizontalHeader()->viewport()}) {
        const QPoint at(50, where == list->viewport() ? 120 : 4);
        // A Keyboard reason carries a position, but no click happened there; the menu must still
        // open at that position.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at, where->mapToGlobal(at));
        QApplication::sendEvent(where, &request);
        EXPECT_TRUE(data_menu->isVisible());
        EXPECT_EQ(data_menu->pos(), where->mapToGlobal(at) + QPoint(3, 3));
        data_menu->close();
    }
}

TEST_F(SearchPageTest, OpenItemPageUsesTheSelectedRowsId) {
    auto* list = child<QTableView>(QStringLiteral("zedi数据列表框"));
    QAction* open = action(QStringLiteral("菜单"), QStringLiteral("打开宝贝地址"));
    // Each trigger below is a case that must open nothing: an empty list, no selection, and a
    // selected row whose id is empty.
    open->trigger();  // empty list
    EXPECT_TRUE(opened.empty());

    ItemRows rows = sample_rows();
    // The second row loses its id, so selecting row 1 later tests the empty-id case.
    rows[1].item_id.clear();
    window.append_rows(rows);
    open->trigger();  // nothing selected
    EXPECT_TRUE(opened.empty());
    list->selectRow(1);  // empty id
    open->trigger();
    EXPECT_TRUE(opened.empty());

    list->selectRow(2);
    open->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(),
              "http://" + to_qstring(market_settings().item_host) + "/item.htm?id=1003");
    EXPECT_EQ(opened[0].query(), QStringLiteral("id=1003"));
}

TEST_F(SearchPageTest, ClearListEmptiesRowsAndLinkBoxOnly) {
    window.append_rows(sample_rows());
    window.set_search_caption(to_text(QStringLiteral("手机壳")));
    // State outside the rows and the keyword box is set here so the checks after the clear can
    // show that it survives.
    window.analysis_page(1).update_grid([](Grid& g) { g.set_cell_text(3, 3, "5"); });
    child<QLineEdit>(QStringLiteral("zedi链接编辑框"))->setText(QStringLiteral("手机壳"));
    child<QLineEdit>(QStringLiteral("自己销量"))->setText(QStringLiteral("http://x.com/?id=1"));

    action(QStringLiteral("菜单"), QStringLiteral("清空列表"))->trigger();
    EXPECT_TRUE(window.rows().empty());
    EXPECT_EQ(child<QTableView>(QStringLiteral("zedi数据列表框"))->model()->rowCount(), 0);
    EXPECT_TRUE(child<QLineEdit>(QStringLiteral("zedi链接编辑框"))->text().isEmpty());
    // The keyword box does not go without a word: the line under the pages names what it held.
    EXPECT_EQ(child<QLabel>(QStringLiteral("read_progress"))->text(),
              QStringLiteral("已清空数据列表 (4 行) 和关键词框 (原为“手机壳”)"));
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("自己销量"))->text(),
              QStringLiteral("http://x.com/?id=1"));
    EXPECT_EQ(window.analysis_page(1).grid().cell_text(3, 3), "5");
    EXPECT_EQ(to_qstring(window.search_caption()), QStringLiteral("手机壳"));

    // Numbering starts again after a clear.
    window.append_rows({sample_rows()[0]});
    EXPECT_EQ(window.rows()[0].row_no, "1");
}

}  // namespace
}  // namespace delist
