/*
 * A gtest fixture that builds a MainWindow and, in its constructor, swaps the window's message
 * boxes, address opener, clock and folders for test doubles, so tests can inspect what the window
 * showed and opened. Tests then find widgets by object name through child, reach menu entries
 * through action, and read analysis grids through cell. The free function item and sample_rows
 * build ItemRow inputs whose delisting times are placed against kNow.
 */
#pragma once
// A window with recorded message boxes, opened addresses, a fixed clock and temporary folders,
// and a few data-list rows whose places in the grid are known.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>

#include "recording_boxes.hpp"
#include "shell/analysis_page.hpp"
#include "shell/main_window.hpp"
#include "shell/qt_text.hpp"

namespace delist {

// The clock of the fills: 1 June 2026, 10:00.
inline const DateTime kNow{2026, 6, 1, 10, 0, 0};

class WindowTest : public ::testing::Test {
  protected:
    // Each hook is installed right after the window is built, so any box the window later shows
    // lands in shown, any address it opens lands in opened, and its clock always answers kNow.
    WindowTest() {
        window.set_message_boxes(std::make_unique<RecordingBoxes>(shown));
        window.set_url_opener([this](const QUrl& url) { opened.push_back(url); });
        window.set_clock([] { return kNow; });
        window.set_paths({run.path(), data.path(), fallback.path()});
    }

    // Looks a widget up by object name anywhere under the window. A miss is recorded as a
    // non-fatal failure naming the object, and the null pointer is still returned to the caller.
    template <typename W>
    W* child(const QString& name) {
        W* w = window.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QTabWidget* tabs() { return child<QTabWidget>(QStringLiteral("高级选择夹1")); }
    // Returns the first entry of the named menu whose text matches exactly. When none matches, the
    // test is marked failed and null comes back.
    QAction* action(const QString& menu, const QString& text) {
        for (QAction* a : child<QMenu>(menu)->actions()) {
            if (a->text() == text) return a;
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }
    // Reads the text of one grid cell on the analysis page with index list, converted to a QString
    // so it compares directly with QStringLiteral values.
    QString cell(int list, int row, int column) {
        return to_qstring(window.analysis_page(list).grid().cell_text(row, column));
    }

    QTemporaryDir run, data, fallback;
    std::vector<ShownBox> shown;
    std::vector<QUrl> opened;
    // Declared last, so it is built after the folders and record vectors it is wired to and
    // destroyed before them, and the recording callbacks never outlive their targets.
    MainWindow window;
};

// Listing time and time left are the same for every row; only the fields that differ between
// sample rows are parameters.
inline ItemRow item(const QString& title, const QString& nick, const QString& level,
                    const QString& delist_time, const QString& price, const QString& sales,
                    const QString& id) {
    ItemRow r;
    r.title = to_text(title);
    r.nick = to_text(nick);
    r.level = to_text(level);
    r.list_time = to_text(QStringLiteral("2026-05-25 10:00:00"));
    r.delist_time = to_text(delist_time);
    r.time_left = to_text(QStringLiteral("1天0时0分0秒"));
    r.price = to_text(price);
    r.sales = to_text(sales);
    r.item_id = to_text(id);
    return r;
}

// Two items in one cell (today 00:30 -> row 23, column 1), one on 3 June 13:10, one a week ahead.
inline ItemRows sample_rows() {
    // The third row's delisting lies 2 days and 3 hours 10 minutes after kNow, and the fourth lies
    // 7 days and 3 hours 10 minutes after it. The ids run 1001 to 1004 in this order.
    return {item(QStringLiteral("手机壳 透明"), QStringLiteral("小店"), QStringLiteral("三钻"),
                 QStringLiteral("2026-06-01 00:30:00"), QStringLiteral("12.50"),
                 QStringLiteral("35"), QStringLiteral("1001")),
            item(QStringLiteral("手机壳 磨砂"), QStringLiteral("某某旗舰店"),
                 QStringLiteral("五金冠"), QStringLiteral("2026-06-01 00:59:59"),
                 QStringLiteral("19.90"), QStringLiteral("120"), QStringLiteral("1002")),
            item(QStringLiteral("手机壳 卡通"), QStringLiteral("大卖家"), QStringLiteral("二皇冠"),
                 QStringLiteral("2026-06-03 13:10:00"), QStringLiteral("9.90"),
                 QStringLiteral("88"), QStringLiteral("1003")),
            item(QStringLiteral("手机壳 远"), QStringLiteral("远方"), QStringLiteral("一心"),
                 QStringLiteral("2026-06-08 13:10:00"), QStringLiteral("1.00"),
                 QStringLiteral("999"), QStringLiteral("1004"))};
}

}  // namespace delist
