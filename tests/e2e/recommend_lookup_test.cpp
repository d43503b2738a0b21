#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <fstream>
#include <set>

#include "analysis/precise.hpp"
#include "e2e_sim.hpp"
#include "shell/design_tabs.hpp"
#include "shell/file_exporter.hpp"
#include "shell/page_context.hpp"
#include "shell/qt_text.hpp"
#include "shell/recommend_page.hpp"
#include "shell/settings_page.hpp"
#include "shell/slot_heat_map.hpp"
#include "store/table.hpp"

namespace delist {
namespace {

// The data list as a read of the keyword would give it, straight from the sim's catalogue.
ItemRows catalogue_rows(const QString& keyword, int count) {
    const auto& catalog = e2e_sim().catalog();
    ItemRows rows;
    for (const std::string& id : catalog.keyword_ids(to_text(keyword))) {
        if (static_cast<int>(rows.size()) == count) break;
        const auto item = catalog.item(id);
        if (!item) continue;
        ItemRow row;
        row.nick = catalog.seller(item->seller).nick;
        row.delist_time = item->delist_time;
        row.sales = std::to_string(item->sales);
        row.price = item->price;
        row.item_id = id;
        rows.push_back(row);
    }
    return rows;
}

QString link(const Text& id) {
    return QStringLiteral("http://item.taobao.com/item.htm?id=") + to_qstring(id) +
           QStringLiteral("&spm=1");
}

TEST(RecommendPageLookUp, PlansTheItemsFoundAndTellsWhichLinesFailed) {
    const ItemRows rows = catalogue_rows(QStringLiteral("连衣裙"), 80);
    ASSERT_EQ(rows.size(), 80u);
    DesignTabs tabs;
    PageContext context;
    SettingsPage settings(tabs);
    FileExporter exporter(context);
    context.rows().append(rows);
    RecommendPage page(context, settings, exporter);
    // Two items of the list itself, a link without an id and an id the marketplace does not know.
    const ItemRow& first = rows[3];
    const ItemRow& second = rows[10];
    page.findChild<QPlainTextEdit*>(QStringLiteral("recommend_links"))
        ->setPlainText(link(first.item_id) +
                       QStringLiteral("\nhttp://item.taobao.com/item.htm\n\n") + link("999999999") +
                       QLatin1Char('\n') + link(second.item_id));
    page.findChild<QSpinBox*>(QStringLiteral("recommend_min_gap"))->setValue(6);

    QSignalSpy done(&page, &RecommendPage::generated);
    QPushButton* button = page.findChild<QPushButton*>(QStringLiteral("recommend_button"));
    button->click();
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(done.wait(60000));
    EXPECT_TRUE(button->isEnabled());

    const QString status = page.findChild<QLabel*>(QStringLiteral("recommend_status"))->text();
    EXPECT_TRUE(status.startsWith(QStringLiteral("已为 2 件宝贝安排下架时段")))
        << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("第2行的链接里没有宝贝 id")))
        << status.toStdString();
    // With the reason, not only that it failed.
    EXPECT_TRUE(status.contains(QStringLiteral("第4行的宝贝 (id 999999999) 查不到销量: ")))
        << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("HTTP 404"))) << status.toStdString();

    // The plan holds the two looked-up items with their sales, the stronger first, 6 hours apart.
    const Recommendation& r = page.recommendation();
    ASSERT_EQ(r.plan.size(), 2u);
    const int first_sales = std::stoi(first.sales);
    const int second_sales = std::stoi(second.sales);
    EXPECT_EQ(r.plan[0].own_sales, std::max(first_sales, second_sales));
    EXPECT_EQ(r.plan[1].own_sales, std::min(first_sales, second_sales));
    ASSERT_TRUE(r.plan[0].slot && r.plan[1].slot);
    EXPECT_GE(slot_distance(slot_index(r.plan[0].slot->day, r.plan[0].slot->hour),
                            slot_index(r.plan[1].slot->day, r.plan[1].slot->hour)),
              6);

    // The list names the own items by their lines; the heat map outlines their slots.
    const QAbstractItemModel* list =
        page.findChild<QTableView*>(QStringLiteral("recommend_list"))->model();
    ASSERT_EQ(list->rowCount(), 2);
    QStringList items = {list->index(0, 10).data().toString(),
                         list->index(1, 10).data().toString()};
    items.sort();
    EXPECT_TRUE(items[0].startsWith(QStringLiteral("第1行 ") + to_qstring(first.nick)))
        << items[0].toStdString();
    EXPECT_TRUE(items[1].startsWith(QStringLiteral("第5行 ") + to_qstring(second.nick)))
        << items[1].toStdString();
    // With when the item delists now, its slot's rank there and what the given slot gains.
    EXPECT_TRUE(items[0].contains(QStringLiteral(", 现在 ") + to_qstring(first.delist_time) +
                                  QStringLiteral(" 下架; 现在在 周")))
        << items[0].toStdString();
    EXPECT_TRUE(items[0].contains(QStringLiteral("推荐的时段多"))) << items[0].toStdString();
    const auto& marks = page.findChild<SlotHeatMap*>(QStringLiteral("recommend_heat_map"))->marks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].slot, slot_index(r.plan[0].slot->day, r.plan[0].slot->hour));

    // The export is the plan as delist-cli writes it, each item by its line, under Chinese titles.
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("plan.csv"));
    exporter.set_path_asker([&target](const QString&) { return target; });
    page.findChild<QPushButton*>(QStringLiteral("recommend_export_button"))->click();
    std::ifstream csv(target.toStdString(), std::ios::binary);
    const Table plan = read_csv(csv);
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.columns[0], "宝贝 (行)");
    EXPECT_EQ(plan.columns[1], "自己的销量");
    std::set<std::string> lines = {plan.rows[0][0].text, plan.rows[1][0].text};
    EXPECT_EQ(lines, (std::set<std::string>{"1", "5"}));
    EXPECT_EQ(plan.rows[0][1].text, std::to_string(r.plan[0].own_sales));

    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        page.resize(740, 590);
        page.show();
        page.grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                         QStringLiteral("/recommend_plan.png"));
    }
}

}  // namespace
}  // namespace delist
