// The page "下架建议" takes the own items from the seller's shop against market-sim: without an
// authorization it says so and keeps the links box; with one it fills the box with the shop's
// items on sale, whose sales "生成建议" then reads (one that cannot be read is left out).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <numeric>

#include "act/oauth.hpp"
#include "shell/design_tabs.hpp"
#include "shell/file_exporter.hpp"
#include "shell/page_context.hpp"
#include "shell/recommend_page.hpp"
#include "shell/settings_page.hpp"
#include "sim_environment.hpp"
#include "sim_shop.hpp"
#include "web/http_request.hpp"

namespace delist {
namespace {

class RecommendShopTest : public ::testing::Test {
  protected:
    RecommendShopTest() : settings(tabs), exporter(context), page(context, settings, exporter) {
        // A data folder of the test's own and no Secret Service: no session is kept anywhere.
        setenv("DELIST_DATA_DIR", data.path().toUtf8().constData(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
        setenv("XDG_RUNTIME_DIR", (data.path() + QStringLiteral("/none")).toUtf8().constData(), 1);
        unsetenv("DELIST_SESSION");
        page.resize(900, 620);
    }
    ~RecommendShopTest() override { unsetenv("DELIST_SESSION"); }

    // A fresh session of the sim's seller, as the page "账户" would keep it.
    static void authorize() {
        const std::string shown = http_request_text(
            authorize_address(own_application(), kPastedCodeRedirect, random_state()));
        const std::string code =
            shown.substr(shown.find("code=") + 5, shown.find('\n') - shown.find("code=") - 5);
        const TokenAnswer answer = exchange_code(own_application(), code, kPastedCodeRedirect);
        ASSERT_TRUE(answer.session) << answer.error;
        setenv("DELIST_SESSION", answer.session->access_token.c_str(), 1);
    }

    void press_shop_button() {
        QSignalSpy read(&page, &RecommendPage::shop_items_read);
        page.findChild<QPushButton*>(QStringLiteral("recommend_shop_button"))->click();
        ASSERT_TRUE(read.wait(30000));
    }
    QString status() { return page.findChild<QLabel*>(QStringLiteral("recommend_status"))->text(); }
    QPlainTextEdit* links() {
        return page.findChild<QPlainTextEdit*>(QStringLiteral("recommend_links"));
    }

    QTemporaryDir data;
    DesignTabs tabs;
    PageContext context;
    SettingsPage settings;
    FileExporter exporter;
    RecommendPage page;
};

TEST_F(RecommendShopTest, WithoutAnAuthorizationItSaysSoAndKeepsTheLinks) {
    const QString typed = QStringLiteral("http://item.taobao.com/item.htm?id=123456789012");
    links()->setPlainText(typed);
    press_shop_button();
    EXPECT_TRUE(status().contains(QStringLiteral("没有授权"))) << status().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("账户"))) << status().toStdString();
    EXPECT_EQ(links()->toPlainText(), typed);
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("recommend_button"))->isEnabled());
}

TEST_F(RecommendShopTest, FillsTheLinksFromTheShopAndTheirSalesAreRead) {
    authorize();
    // Competitors in the data list, for a heat map worth looking at.
    const auto& catalog = test_sim().catalog();
    ItemRows rows;
    for (const std::string& id : catalog.keyword_ids("\xE8\xBF\x9E\xE8\xA1\xA3\xE8\xA3\x99")) {
        const auto item = catalog.item(id);
        ItemRow row;
        row.nick = catalog.seller(item->seller).nick;
        row.delist_time = item->delist_time;
        row.sales = std::to_string(item->sales);
        row.item_id = item->id;
        rows.push_back(row);
    }
    context.rows().append(rows);

    const std::vector<sim::ShopItem> shop = test_sim().shop().items();
    press_shop_button();
    const QStringList lines = links()->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(shop.size())) << status().toStdString();
    for (std::size_t i = 0; i < shop.size(); ++i)
        EXPECT_TRUE(lines[static_cast<qsizetype>(i)].endsWith(QStringLiteral("id=") +
                                                              QString::fromStdString(shop[i].id)));
    EXPECT_TRUE(status().contains(QStringLiteral("已从店铺填入 %1 件").arg(shop.size())))
        << status().toStdString();

    // The third item's sales cannot be read: it is left out, never taken to sell 0.
    test_sim().shop().hide_sales(shop[2].id, true);
    QSignalSpy generated(&page, &RecommendPage::generated);
    page.findChild<QPushButton*>(QStringLiteral("recommend_button"))->click();
    ASSERT_TRUE(generated.wait(60000));
    test_sim().shop().hide_sales(shop[2].id, false);
    EXPECT_TRUE(status().contains(QStringLiteral("第3行的宝贝"))) << status().toStdString();
    const Recommendation& r = page.recommendation();
    ASSERT_EQ(r.plan.size(), shop.size() - 1);
    std::int64_t planned_sales = 0;
    for (const PlanEntry& entry : r.plan) planned_sales += entry.own_sales;
    std::int64_t shop_sales = 0;
    for (std::size_t i = 0; i < shop.size(); ++i)
        if (i != 2) shop_sales += shop[i].sales;
    EXPECT_EQ(planned_sales, shop_sales);
    const auto planned = page.planned_relists();
    ASSERT_EQ(planned.size(), shop.size() - 1);
    for (const auto& entry : planned) EXPECT_NE(entry.item_id, shop[2].id);

    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        page.show();
        page.grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                         QStringLiteral("/recommend_page_shop.png"));
    }
}

}  // namespace
}  // namespace delist
