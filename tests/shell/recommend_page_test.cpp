#include "shell/recommend_page.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "../support/xml_tree.hpp"
#include "analysis/heat_map_picture.hpp"
#include "read_file.hpp"

#include "shell/design_tabs.hpp"
#include "shell/file_exporter.hpp"
#include "shell/main_window.hpp"
#include "shell/page_context.hpp"
#include "shell/qt_text.hpp"
#include "shell/settings_page.hpp"
#include "shell/slot_heat_map.hpp"
#include "shell/traffic_chart.hpp"

namespace delist {
namespace {

// A Saturday; the grid's last day is Friday.
const DateTime kNow{2026, 12, 12, 10, 30, 0};

ItemRow row(const QString& nick, const QString& level, const Text& delist_time, const Text& sales,
            const Text& price) {
    ItemRow r;
    r.nick = to_text(nick);
    r.level = to_text(level);
    r.delist_time = delist_time;
    r.sales = sales;
    r.price = price;
    return r;
}

class RecommendPageTest : public ::testing::Test {
  protected:
    RecommendPageTest() : settings(tabs), exporter(context), page(context, settings, exporter) {
        context.set_clock([] { return kNow; });
        context.rows().append(rows);
        page.resize(740, 590);
    }

    template <typename W>
    W* child(const QString& name) {
        W* w = page.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QString status() { return child<QLabel>(QStringLiteral("recommend_status"))->text(); }
    SlotHeatMap* heat_map() { return child<SlotHeatMap>(QStringLiteral("recommend_heat_map")); }
    QAbstractItemModel* list() {
        return child<QTableView>(QStringLiteral("recommend_list"))->model();
    }
    QString list_text(int r, int column) { return list()->index(r, column).data().toString(); }

    // Fills the inputs and presses "生成建议"; typed sales need no look-up, so it ends at once.
    void generate(const QString& sales, const QString& excluded = {}) {
        child<QLineEdit>(QStringLiteral("recommend_own_sales"))->setText(sales);
        child<QLineEdit>(QStringLiteral("recommend_excluded_hours"))->setText(excluded);
        QSignalSpy done(&page, &RecommendPage::generated);
        child<QPushButton>(QStringLiteral("recommend_button"))->click();
        ASSERT_EQ(done.size(), 1);
    }

    ItemRows rows = {
        row(QStringLiteral("强敌"), QStringLiteral("五钻"), "2026-12-18 21:10:00", "5000", "88.00"),
        row(QStringLiteral("小店"), QStringLiteral("二心"), "2026-12-18 21:40:00", "20", "59.00"),
        row(QStringLiteral("邻居"), QStringLiteral("一皇冠"), "2026-12-13 20:05:00", "150",
            "120.00"),
        row(QStringLiteral("读不出"), QStringLiteral("一心"), "not a time", "999", "1.00"),
    };
    DesignTabs tabs;
    PageContext context;
    SettingsPage settings;
    FileExporter exporter;
    RecommendPage page;
};

// Rows dated a week ahead or kept from an earlier week count at their weekday and hour; the page
// tells what it placed, how old the rows are, and that its times are Beijing time.
TEST_F(RecommendPageTest, EveryRowCountsOnTheWeeklyCircle) {
    context.rows().clear();
    ItemRow ahead =
        row(QStringLiteral("下周"), QStringLiteral("五钻"), "2026-12-25 21:10:00", "5000", "88.00");
    ahead.list_time = "2026-11-28 21:10:00";
    context.rows().append({ahead, rows[3]});
    generate(QStringLiteral("100"));
    const Recommendation& r = page.recommendation();
    EXPECT_EQ(r.table[slot_index(6, 21)].stronger, 1);
    EXPECT_TRUE(status().contains(
        QStringLiteral("1 个对手按下架的星期和小时放入时段, 1 个没有可读的下架时间, 未计入")))
        << status().toStdString();
    // The latest listing is 13 and a half days before the clock: read about that long ago.
    EXPECT_TRUE(status().contains(QStringLiteral("数据大约是 13 天前读取的")))
        << status().toStdString();

    int beijing = 0;
    for (int column = 0; column < list()->columnCount(); ++column)
        beijing +=
            list()->headerData(column, Qt::Horizontal).toString().count(QStringLiteral("北京时间"));
    EXPECT_EQ(beijing, 1);
}

TEST_F(RecommendPageTest, RanksTheSlotsOfTheRowsForTypedSales) {
    generate(QStringLiteral("100"));
    // Friday 21, the busiest hour, is taken by a far stronger rival: Saturday 21 comes first.
    ASSERT_EQ(list()->rowCount(), kSlotCount);
    const QStringList first = {"1", "2026-12-12", "周六", "21"};
    for (int column = 0; column < first.size(); ++column)
        EXPECT_EQ(list_text(0, column), first[column]) << column;
    EXPECT_EQ(list_text(0, 9), QStringLiteral("2026-12-12 21:00:00"));
    // Sunday 21 would tie, but the crown seller delists in the hour before it: Thursday 21 is next.
    EXPECT_EQ(list_text(1, 1), QStringLiteral("2026-12-17"));
    EXPECT_EQ(list_text(1, 3), "21");
    EXPECT_TRUE(status().startsWith(QStringLiteral("最佳时段: 12-12 周六 21点")))
        << status().toStdString();

    // The reasons of a slot can be checked against the grid: Sunday 20 has the crown seller in
    // it, weaker Sunday 21 beside it.
    for (int r = 0; r < list()->rowCount(); ++r) {
        if (list_text(r, 1) != QStringLiteral("2026-12-13") || list_text(r, 3) != "20") continue;
        EXPECT_EQ(list_text(r, 6), "1");
        EXPECT_EQ(list_text(r, 7), "0");
        EXPECT_EQ(list_text(r, 8), QStringLiteral("邻居 (150)"));
    }

    // Heat map: the top five outlined in rank order, the best slot brightest, the crowded one
    // darkest, the rival and its details in the tooltip.
    const auto& marks = heat_map()->marks();
    ASSERT_EQ(marks.size(), 5u);
    EXPECT_EQ(marks[0].slot, slot_index(0, 21));
    EXPECT_EQ(marks[0].number, 1);
    const auto scale = [](double position) {
        const Rgb c = heat_scale_colour(position);
        return QColor(c.red, c.green, c.blue);
    };
    EXPECT_EQ(heat_map()->cell_colour(slot_index(0, 21)), scale(1));
    EXPECT_EQ(heat_map()->cell_colour(slot_index(6, 21)), scale(0));
    const QString tip = heat_map()->cell_tooltip(slot_index(6, 21));
    EXPECT_TRUE(tip.startsWith(QStringLiteral("12-18 周五 21点\n流量占比 "))) << tip.toStdString();
    // 5000 and 20 against 100: (5001 + 21) / 101 = 49.72, on Friday's factor 1.07.
    EXPECT_TRUE(tip.contains(QStringLiteral(" × 星期系数 1.07 ÷ (1 + 对手分量 49.72)")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("强敌, 五钻, 5000, 88.00"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("小店, 二心, 20, 59.00"))) << tip.toStdString();
    EXPECT_EQ(heat_map()->slot_at(heat_map()->cell_rect(slot_index(6, 21)).center()),
              slot_index(6, 21));

    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        page.show();
        page.grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                         QStringLiteral("/recommend_page.png"));
    }
}

TEST_F(RecommendPageTest, ExcludedHoursAreLeftOutAndGreyed) {
    generate(QStringLiteral("100"), QStringLiteral("0-7,21"));
    ASSERT_EQ(list()->rowCount(), kSlotCount - 9 * kSlotDays);
    for (int r = 0; r < list()->rowCount(); ++r) {
        const int hour = list_text(r, 3).toInt();
        EXPECT_TRUE(hour >= 8 && hour != 21) << hour;
    }
    EXPECT_EQ(heat_map()->cell_colour(slot_index(0, 21)), QColor(0xd0, 0xd0, 0xd0));
}

// "导出图片" and Ctrl+E on the heat map write what the heat map shows, as SVG or PNG by the name
// chosen; without a recommendation there is nothing to write.
TEST_F(RecommendPageTest, ThePictureOfTheHeatMapIsExportedAsSvgOrPng) {
    QTemporaryDir dir;
    QStringList asked;
    QString answer;
    exporter.set_path_asker([&](const QString& suggested) {
        asked << suggested;
        return answer;
    });
    auto* button = child<QPushButton>(QStringLiteral("recommend_picture_button"));
    button->click();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(status(), QStringLiteral("请先按“生成建议”, 再导出图片"));

    generate(QStringLiteral("100"), QStringLiteral("0-7"));
    answer = dir.filePath(QStringLiteral("week.svg"));
    button->click();
    ASSERT_EQ(asked, QStringList{QStringLiteral("下架建议.svg")});
    const QByteArray svg = read_all(answer);
    const test::XmlElement root = test::parse_xml(svg.toStdString());
    const auto cells = root.all("rect", "cell");
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(kSlotCount));
    for (const test::XmlElement* cell : cells) {
        const int slot = std::stoi(cell->attribute("data-slot"));
        EXPECT_EQ(QColor(QString::fromStdString(cell->attribute("fill"))),
                  heat_map()->cell_colour(slot))
            << slot;
    }
    ASSERT_EQ(root.all("rect", "mark").size(), heat_map()->marks().size());

    // Ctrl+E where the heat map has the focus; a PNG is the SVG drawn at twice its size.
    answer = dir.filePath(QStringLiteral("week.png"));
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    heat_map()->setFocus();
    QTest::keyClick(heat_map(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 2);
    const QImage png(answer, "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(HeatMapLayout::kPictureWidth, HeatMapLayout::kPictureHeight) * 2);
    const HeatMapLayout layout(HeatMapLayout::kPictureWidth, HeatMapLayout::kPictureHeight);
    const Recommendation& r = page.recommendation();
    for (const int slot : {r.ranking.back(), r.ranking[RecommendPage::kMarkedSlots]}) {
        const PictureRect cell = layout.cell(slot);
        const QPoint centre(cell.left * 2 + cell.width, cell.top * 2 + cell.height);
        EXPECT_EQ(png.pixelColor(centre), heat_map()->cell_colour(slot)) << slot;
    }
    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        png.save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") + QStringLiteral("/heat_map.png"));
        page.grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                         QStringLiteral("/recommend_page_excluded.png"));
    }
    // Ctrl+E on the list still exports the list.
    answer = dir.filePath(QStringLiteral("list.csv"));
    child<QTableView>(QStringLiteral("recommend_list"))->setFocus();
    QTest::keyClick(child<QTableView>(QStringLiteral("recommend_list")), Qt::Key_E,
                    Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.back(), QStringLiteral("下架建议.xlsx"));
}

TEST_F(RecommendPageTest, BadInputIsToldAndChangesNothing) {
    generate(QStringLiteral("100"));
    const struct {
        QString sales;
        QString excluded;
        QString status;
    } cases[] = {
        {"", "", QStringLiteral("请填写自己的宝贝链接, 或者自己宝贝的销量 (整数)")},
        {"-5", "", QStringLiteral("请填写自己的宝贝链接, 或者自己宝贝的销量 (整数)")},
        {"12a", "", QStringLiteral("请填写自己的宝贝链接, 或者自己宝贝的销量 (整数)")},
        {"100", "7-25", QStringLiteral("排除的小时写法不对: 用 0 到 23 的小时和范围, 例如 0-7,13")},
    };
    for (const auto& c : cases) {
        generate(c.sales, c.excluded);
        EXPECT_EQ(status(), c.status) << c.sales.toStdString() << c.excluded.toStdString();
        EXPECT_EQ(list()->rowCount(), kSlotCount);
        EXPECT_EQ(list_text(0, 1), QStringLiteral("2026-12-12"));
    }
    // Every hour excluded: nothing to recommend, and the page says so.
    generate(QStringLiteral("100"), QStringLiteral("0-23"));
    EXPECT_EQ(list()->rowCount(), 0);
    EXPECT_TRUE(status().startsWith(QStringLiteral("每个小时都被排除了: 没有可以推荐的时段")))
        << status().toStdString();
}

TEST_F(RecommendPageTest, TheEditedTrafficCurveRanksAndResets) {
    context.rows().clear();
    auto* chart = child<TrafficChart>(QStringLiteral("traffic_chart"));
    page.show();
    // A click at the top of hour 3's bar raises it to the top of the axis.
    const QRect bars = chart->bar_area();
    const int x = bars.left() + bars.width() * 3 / 24 + bars.width() / 48;
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(x, bars.top()));
    EXPECT_EQ(chart->values()[3], TrafficChart::kAxisMax);
    generate(QStringLiteral("1"));
    EXPECT_EQ(list_text(0, 3), "3");
    EXPECT_TRUE(status().endsWith(QStringLiteral("数据列表是空的, 只按买家流量排序")));

    // From the keyboard: the clicked hour is the current one; Right moves on, Page Up adds 1.
    EXPECT_EQ(chart->current_hour(), 3);
    QTest::keyClick(chart, Qt::Key_Down);
    EXPECT_NEAR(chart->values()[3], TrafficChart::kAxisMax - 0.1, 1e-9);
    QTest::keyClick(chart, Qt::Key_Left);
    QTest::keyClick(chart, Qt::Key_PageUp);
    EXPECT_NEAR(chart->values()[2], default_traffic_curve()[2] + 1, 1e-9);
    QTest::keyClick(chart, Qt::Key_Right);
    QTest::keyClick(chart, Qt::Key_Right);
    for (int i = 0; i < 200; ++i) QTest::keyClick(chart, Qt::Key_Up);  // stops at the axis top
    EXPECT_EQ(chart->values()[4], TrafficChart::kAxisMax);

    child<QPushButton>(QStringLiteral("traffic_reset"))->click();
    EXPECT_EQ(chart->values(), default_traffic_curve());
    generate(QStringLiteral("1"));
    EXPECT_EQ(list_text(0, 3), "21");

    // A curve of zeros cannot be scaled: the page says so.
    for (int hour = 0; hour < 24; ++hour) chart->set_hour_value(hour, 0);
    generate(QStringLiteral("1"));
    EXPECT_EQ(status(), QStringLiteral("买家流量不能全为 0: 请修改流量曲线或恢复默认"));
}

// The window's seventh page, after the six of the design, plans from the window's data list.
TEST(RecommendPageInWindow, SeventhTabReadsTheDataList) {
    MainWindow window;
    window.set_clock([] { return kNow; });
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_GE(tabs->count(), 7);
    EXPECT_EQ(tabs->tabText(5), QStringLiteral("说明"));
    EXPECT_EQ(tabs->tabText(6), QStringLiteral("下架建议"));
    EXPECT_EQ(tabs->widget(6), &window.recommend_page());

    window.append_rows({row(QStringLiteral("强敌"), QStringLiteral("五钻"), "2026-12-12 21:10:00",
                            "5000", "88.00")});
    window.recommend_page()
        .findChild<QLineEdit*>(QStringLiteral("recommend_own_sales"))
        ->setText(QStringLiteral("10"));
    window.recommend_page().findChild<QPushButton*>(QStringLiteral("recommend_button"))->click();
    const Recommendation& r = window.recommend_page().recommendation();
    ASSERT_EQ(r.table.size(), static_cast<std::size_t>(kSlotCount));
    EXPECT_EQ(r.table[slot_index(0, 21)].strongest->nick, to_text(QStringLiteral("强敌")));
    EXPECT_EQ(r.table[slot_index(0, 21)].start, (DateTime{2026, 12, 12, 21, 0, 0}));

    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        tabs->setCurrentIndex(6);
        window.show();
        window.grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                           QStringLiteral("/recommend_window.png"));
    }
}

}  // namespace
}  // namespace delist
