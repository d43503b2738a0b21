// The pages "上下架计划" and "账户" against market-sim: due jobs run while the window is open, the
// red line names an item left off sale until it is back on sale, the plan of "下架建议" becomes
// jobs after a confirmation naming them, failed jobs say why in the window's words, done jobs
// show the effect of their move, and the authorization round trip through the browser.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <thread>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include "act/oauth.hpp"
#include "act/relist_jobs.hpp"
#include "act/seller_session.hpp"
#include "e2e_sim.hpp"
#include "recording_boxes.hpp"
#include "shell/account_page.hpp"
#include "shell/design_tabs.hpp"
#include "shell/file_exporter.hpp"
#include "shell/page_context.hpp"
#include "shell/plan_grid.hpp"
#include "shell/qt_text.hpp"
#include "shell/recommend_page.hpp"
#include "shell/relist_page.hpp"
#include "shell/settings_page.hpp"
#include "sim_shop.hpp"
#include "store/rank_samples.hpp"
#include "text/encoding.hpp"
#include "web/courtesy.hpp"
#include "web/http_request.hpp"

namespace delist {
namespace {

// A data folder of the test's own.
class Folder {
  public:
    Folder() {
        char pattern[] = "/tmp/delist-e2e-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::filesystem::path reads() const { return path_ / "reads.sqlite"; }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// DELIST_SESSION for one test, a fresh session of the sim's seller.
class SessionInEnvironment {
  public:
    SessionInEnvironment() {
        const std::string shown = http_request_text(
            authorize_address(own_application(), kPastedCodeRedirect, random_state()));
        const std::string code =
            shown.substr(shown.find("code=") + 5, shown.find('\n') - shown.find("code=") - 5);
        const TokenAnswer answer = exchange_code(own_application(), code, kPastedCodeRedirect);
        EXPECT_TRUE(answer.session) << answer.error;
        setenv("DELIST_SESSION", answer.session->access_token.c_str(), 1);
    }
    ~SessionInEnvironment() { unsetenv("DELIST_SESSION"); }
};

QString cell(QTableWidget* list, int row, int column) {
    return list->item(row, column) ? list->item(row, column)->text() : QString();
}

// The parts of the window that "上下架计划" stands on, as the window makes them, over a data folder
// of the test's own; the message boxes are recorded and answered Yes.
class RelistPageTest : public ::testing::Test {
  protected:
    RelistPageTest() { open_window(); }
    ~RelistPageTest() override { close_window(); }

    void open_window() {
        context = std::make_unique<PageContext>();
        context->set_message_boxes(std::make_unique<RecordingBoxes>(shown, true));
        settings = std::make_unique<SettingsPage>(tabs);
        exporter = std::make_unique<FileExporter>(*context);
        recommend = std::make_unique<RecommendPage>(*context, *settings, *exporter);
        page = std::make_unique<RelistPage>(*context, *recommend, folder.reads());
    }
    // In the window's order; the context waits for the background work.
    void close_window() {
        page.reset();
        recommend.reset();
        exporter.reset();
        settings.reset();
        context.reset();
    }

    template <typename W>
    W* child(const QString& name) {
        W* w = page->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QTableWidget* jobs() { return child<QTableWidget>(QStringLiteral("jobs_list")); }
    QLabel* status() { return child<QLabel>(QStringLiteral("relist_status")); }
    // Runs the due jobs as the minute's timer does, to the end.
    void run_jobs() {
        QSignalSpy finished(page.get(), &RelistPage::run_finished);
        page->run_due_jobs();
        ASSERT_TRUE(finished.wait(60000));
    }
    void refresh_jobs() {
        QSignalSpy refreshed(page.get(), &RelistPage::jobs_refreshed);
        page->refresh_jobs();
        ASSERT_TRUE(refreshed.wait(30000));
    }
    void save_screenshot(const QString& name, int width, int height) {
        if (!qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) return;
        page->resize(width, height);
        page->show();
        QTest::qWait(50);
        page->grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") + QLatin1Char('/') + name);
    }

    Folder folder;
    DesignTabs tabs;
    std::vector<ShownBox> shown;
    std::unique_ptr<PageContext> context;
    std::unique_ptr<SettingsPage> settings;
    std::unique_ptr<FileExporter> exporter;
    std::unique_ptr<RecommendPage> recommend;
    std::unique_ptr<RelistPage> page;
};

TEST_F(RelistPageTest, RunsDueJobsAndSaysLoudlyWhileAnItemIsOffSale) {
    SessionInEnvironment session;
    const std::vector<sim::ShopItem> items = e2e_sim().shop().items();
    JobStore store(folder.reads());
    const JobId due = *store.add(items[0].id, "t", add_to_time(marketplace_now(), 7, -1));
    // A job a killed run left with its item off sale.
    const JobId stopped = *store.add(items[1].id, "t", add_to_time(marketplace_now(), 7, -1));
    const std::string runner = new_runner_name();
    ASSERT_EQ(store.claim(stopped, runner, -10), ClaimResult::claimed);
    RelistJob job = *store.get(stopped);
    job.state = JobState::delisted;
    job.num = items[1].num;
    ASSERT_TRUE(store.record(job, runner, -10, ""));
    e2e_sim().shop().take_off_sale(items[1].id);

    auto* alarm = child<QLabel>(QStringLiteral("relist_alarm"));
    page->refresh_jobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs()->rowCount() == 2; }, 10000));
    EXPECT_FALSE(alarm->isHidden());
    EXPECT_TRUE(alarm->text().contains(QString::fromStdString(items[1].id)));

    QSignalSpy finished(page.get(), &RelistPage::run_finished);
    child<QPushButton>(QStringLiteral("run_jobs_button"))->click();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(cell(jobs(), 0, 4), QStringLiteral("完成"));
    EXPECT_EQ(cell(jobs(), 1, 4), QStringLiteral("完成"));
    EXPECT_TRUE(alarm->isHidden());
    EXPECT_TRUE(e2e_sim().shop().item(items[1].id)->on_sale);
    EXPECT_EQ(e2e_sim().shop().delistings(items[0].id), 1);
    EXPECT_EQ(e2e_sim().shop().delistings(items[1].id), 0);  // taken off by hand in this test
    EXPECT_EQ(store.get(due)->state, JobState::done);

    // The shop, with every item's slot.
    auto* shop = child<QTableWidget>(QStringLiteral("shop_list"));
    child<QPushButton>(QStringLiteral("shop_read_button"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop->rowCount() > 0; }, 10000));
    EXPECT_EQ(cell(shop, 0, 0), QString::fromStdString(items[0].id));
    save_screenshot(QStringLiteral("relist_page.png"), 900, 600);
}

// Closing the window while its run waits between put-on-sale tries does not wait them out; the job
// stays written with its item off sale, and the next run puts it back.
TEST_F(RelistPageTest, ClosingTheWindowCutsARunsWaitsShort) {
    SessionInEnvironment session;
    const DateTime at = add_to_time(marketplace_now(), 7, -1);
    std::string item_id;
    for (const sim::ShopItem& item : e2e_sim().shop().items()) {
        if (item.on_sale &&
            slot_distance(parse_time(sim::beijing_text(item.delist_time)), at) > 60) {
            item_id = item.id;
            break;
        }
    }
    ASSERT_FALSE(item_id.empty());
    JobStore store(folder.reads());
    const JobId id = *store.add(item_id, "t", at);
    e2e_sim().shop().fail_listing(5);

    page->run_due_jobs();
    // Closed during the last and longest wait (16 s), after four failed tries.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.get(id)->attempts >= 4; }, 40000));
    const auto closing = std::chrono::steady_clock::now();
    close_window();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(8));
    EXPECT_EQ(store.get(id)->state, JobState::listing);
    EXPECT_FALSE(e2e_sim().shop().item(item_id)->on_sale);

    e2e_sim().shop().fail_listing(0);
    open_window();
    run_jobs();
    EXPECT_EQ(store.get(id)->state, JobState::done);
    EXPECT_TRUE(e2e_sim().shop().item(item_id)->on_sale);
    EXPECT_EQ(e2e_sim().shop().delistings(item_id), 1);
}

TEST_F(RelistPageTest, PlanBecomesJobsOnlyAfterAConfirmationNamingThem) {
    // No plan yet: it says where to make one.
    page->plan_to_jobs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].yes_no);

    // "立即执行" with nothing due says so.
    QSignalSpy ran(page.get(), &RelistPage::run_finished);
    child<QPushButton>(QStringLiteral("run_jobs_button"))->click();
    ASSERT_TRUE(ran.wait(30000));
    EXPECT_EQ(status()->text(), QStringLiteral("现在没有到期的任务"));

    const auto& catalog = e2e_sim().catalog();
    const std::vector<std::string> ids =
        catalog.keyword_ids("\xE8\xBF\x9E\xE8\xA1\xA3\xE8\xA3\x99");
    ItemRows rows;
    for (int i = 0; i < 40; ++i) {
        const auto item = catalog.item(ids[static_cast<std::size_t>(i)]);
        ItemRow row;
        row.nick = catalog.seller(item->seller).nick;
        row.delist_time = item->delist_time;
        row.sales = std::to_string(item->sales);
        row.item_id = item->id;
        rows.push_back(row);
    }
    context->rows().append(rows);
    recommend->findChild<QPlainTextEdit*>(QStringLiteral("recommend_links"))
        ->setPlainText(QStringLiteral("http://item.taobao.com/item.htm?id=") +
                       QString::fromStdString(ids[3]) +
                       QStringLiteral("\nhttp://item.taobao.com/item.htm?id=") +
                       QString::fromStdString(ids[10]));
    QSignalSpy generated(recommend.get(), &RecommendPage::generated);
    recommend->generate();
    ASSERT_TRUE(generated.wait(60000));
    const auto planned = recommend->planned_relists();
    ASSERT_EQ(planned.size(), 2u);

    page->plan_to_jobs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].yes_no);
    for (const auto& entry : planned) {
        EXPECT_TRUE(shown[1].text.contains(to_qstring(entry.item_id)))
            << shown[1].text.toStdString();
        EXPECT_TRUE(shown[1].text.contains(
            QString::fromStdString(format_date_time(entry.at).substr(0, 16))));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs()->rowCount() == 2; }, 10000));
    EXPECT_EQ(cell(jobs(), 0, 4), QStringLiteral("计划中"));

    // Cancelling the selected job.
    jobs()->selectRow(0);
    page->cancel_selected();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cell(jobs(), 0, 4) == QStringLiteral("已取消"); }, 10000));

    // Pressed again: the item with a planned job is named and replaced only once the seller
    // agrees; the cancelled one is no obstacle.
    page->plan_to_jobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 4u; }, 10000));
    EXPECT_TRUE(shown[3].yes_no);
    EXPECT_TRUE(shown[3].text.contains(QStringLiteral("已有计划中的任务")))
        << shown[3].text.toStdString();
    EXPECT_TRUE(shown[3].text.contains(cell(jobs(), 1, 1))) << shown[3].text.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs()->rowCount() == 4; }, 10000));
    int planned_now = 0;
    for (int row = 0; row < jobs()->rowCount(); ++row)
        planned_now += cell(jobs(), row, 4) == QStringLiteral("计划中") ? 1 : 0;
    EXPECT_EQ(planned_now, 2);

    // A job that is no longer planned is not cancelled, and the line says why in the window's
    // words.
    jobs()->selectRow(0);
    page->cancel_selected();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return status()->text().startsWith(QStringLiteral("未能取消: 任务")); }, 10000));
    EXPECT_TRUE(status()->text().contains(QStringLiteral("已不是计划中的任务")))
        << status()->text().toStdString();

    // One item by link: its best slot is its plan.
    recommend->findChild<QPlainTextEdit*>(QStringLiteral("recommend_links"))
        ->setPlainText(QStringLiteral("http://item.taobao.com/item.htm?id=") +
                       QString::fromStdString(ids[3]));
    recommend->generate();
    ASSERT_TRUE(generated.wait(60000));
    const Recommendation& one = recommend->recommendation();
    const auto single = recommend->planned_relists();
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].item_id, ids[3]);
    EXPECT_EQ(single[0].at, one.table[static_cast<std::size_t>(one.ranking.front())].relist_at);
}

// A job found after its grace moves to next week and says so; a refused session tells the seller
// to authorize again, and its job waits, its reason in the window's words.
TEST_F(RelistPageTest, SaysMissedJobsAndAsksToAuthorizeAgain) {
    const std::vector<sim::ShopItem> items = e2e_sim().shop().items();
    JobStore store(folder.reads());
    const DateTime missed = add_to_time(marketplace_now(), kMinuteUnit, -90);
    const JobId late = *store.add(items[2].id, "t", missed);
    const JobId due = *store.add(items[3].id, "t", add_to_time(marketplace_now(), kMinuteUnit, -1));
    setenv("DELIST_SESSION", "expired-or-unknown", 1);
    auto taken_off = [&] {
        return e2e_sim().shop().delistings(items[2].id) + e2e_sim().shop().delistings(items[3].id);
    };
    const int taken_off_before = taken_off();

    run_jobs();
    unsetenv("DELIST_SESSION");
    EXPECT_TRUE(status()->text().contains(QStringLiteral("重新授权")))
        << status()->text().toStdString();
    EXPECT_EQ(store.get(due)->state, JobState::planned);
    EXPECT_EQ(store.get(late)->at, add_to_time(missed, kDayUnit, 7));
    ASSERT_EQ(jobs()->rowCount(), 2);
    const QString reason = cell(jobs(), 1, 7);
    EXPECT_TRUE(reason.contains(QStringLiteral("错过 ") +
                                QString::fromStdString(format_date_time(missed).substr(0, 16))))
        << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("晚了1小时30分钟"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("已改到下周"))) << reason.toStdString();
    const QString waits = cell(jobs(), 0, 7);
    EXPECT_TRUE(waits.startsWith(QStringLiteral("会话已失效，请在「账户」页重新授权")))
        << waits.toStdString();
    EXPECT_EQ(taken_off(), taken_off_before);
}

// Jobs the runner failed show what happened and what to do in the window's words, chosen by the
// reason's code: never the platform's English.
TEST_F(RelistPageTest, AFailedJobsReasonIsToldInTheWindowsWords) {
    SessionInEnvironment session;
    std::vector<std::string> on_sale;
    for (const sim::ShopItem& item : e2e_sim().shop().items())
        if (item.on_sale) on_sale.push_back(item.id);
    ASSERT_GE(on_sale.size(), 2u);
    const std::string by_hand = on_sale[on_sale.size() - 1];
    const std::string no_stock = on_sale[on_sale.size() - 2];
    JobStore store(folder.reads());
    const DateTime at = add_to_time(marketplace_now(), kMinuteUnit, -1);
    const JobId off = *store.add(by_hand, "t", at);
    const JobId stock = *store.add(no_stock, "t", at);
    e2e_sim().shop().take_off_sale(by_hand);
    e2e_sim().shop().set_num_answer(no_stock, std::string("0"));

    run_jobs();
    e2e_sim().shop().set_num_answer(no_stock, std::nullopt);
    e2e_sim().shop().relist(by_hand);
    ASSERT_EQ(store.get(off)->state, JobState::failed);
    ASSERT_EQ(store.get(stock)->state, JobState::failed);
    const struct {
        JobId id;
        QString words;
    } cases[] = {
        {off, QStringLiteral("宝贝在任务之前已经下架 (可能是手动下架的), 任务没有动它")},
        {stock, QStringLiteral("读不出宝贝的有效库存")},
    };
    for (const auto& c : cases) {
        int row = -1;
        for (int r = 0; r < jobs()->rowCount(); ++r)
            if (cell(jobs(), r, 0) == QString::number(c.id)) row = r;
        ASSERT_GE(row, 0) << c.id;
        EXPECT_EQ(cell(jobs(), row, 4), QStringLiteral("失败"));
        const QString reason = cell(jobs(), row, 7);
        EXPECT_TRUE(reason.startsWith(c.words)) << reason.toStdString();
        EXPECT_FALSE(reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
            << reason.toStdString();
    }
}

// A data file that cannot be read is told as what failed and what to do, never in the
// database's own words.
TEST_F(RelistPageTest, AnUnreadableDataFileIsToldInTheWindowsWords) {
    { std::ofstream(folder.reads()) << std::string(4096, 'x'); }
    refresh_jobs();
    const QString text = status()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("任务无法读取。数据文件无法读写")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        << text.toStdString();
    EXPECT_EQ(jobs()->rowCount(), 0);
}

// A delisting time the shop's listing gives unreadably shows as empty cells, never as a date and
// a weekday made up from nothing.
TEST_F(RelistPageTest, AnUnreadableDelistingTimeShowsAsEmptyCells) {
    SessionInEnvironment session;
    const std::string id = e2e_sim().shop().items().front().id;
    e2e_sim().shop().replace_answer(
        "taobao.items.onsale.get",
        R"({"items_onsale_get_response":{"total_results":1,"items":{"item":[{"num_iid":")" + id +
            R"(","title":"t","num":3,"approve_status":"onsale","delist_time":"soon"}]}}})");
    QSignalSpy shop_read(page.get(), &RelistPage::shop_read);
    page->read_shop();
    const bool read = shop_read.wait(30000);
    e2e_sim().shop().replace_answer("taobao.items.onsale.get", "");
    ASSERT_TRUE(read);
    auto* list = child<QTableWidget>(QStringLiteral("shop_list"));
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(cell(list, 0, 0), QString::fromStdString(id));
    EXPECT_EQ(cell(list, 0, 3), QString());
    EXPECT_EQ(cell(list, 0, 4), QString());
}

// The rank samples of a move that helped: every hour of the 7 days before and after, four items
// of the keyword that stayed at their slots rank the same throughout; the item ranks 30th, and
// 3rd in the 6 hours before its new slot.
constexpr char kMovedItem[] = "7100000000001";
const DateTime kMovedAt{2026, 11, 1, 20, 0, 0};  // a Sunday

void seed_a_move_that_helped(const std::filesystem::path& path, const Text& keyword) {
    const std::vector<std::string> control = {"7100000000011", "7100000000012", "7100000000013",
                                              "7100000000014"};
    for (const int hours : {-100, 50}) {
        SavedRead read;
        read.entry = keyword;
        read.started_at = read.ended_at = add_to_time(kMovedAt, kHourUnit, hours);
        // Monday to Thursday at 9, both weeks.
        for (std::size_t i = 0; i < control.size(); ++i) {
            ItemRow row;
            row.item_id = control[i];
            row.delist_time = (hours < 0 ? "2026-10-2" + std::to_string(6 + i)
                                         : "2026-11-0" + std::to_string(2 + i)) +
                              " 09:00:00";
            row.sales = "10";
            read.rows.push_back(row);
        }
        if (hours < 0) {
            ItemRow own;
            own.item_id = kMovedItem;
            own.delist_time = "2026-10-29 18:00:00";  // Thursday
            own.sales = "10";
            read.rows.push_back(own);
        }
        ReadStore reads(path);
        ASSERT_TRUE(reads.save(read)) << reads.error();
    }
    RankStore ranks(path);
    ASSERT_TRUE(ranks.ok()) << ranks.error();
    const int moved_to = week_minute(epoch_minute(kMovedAt));
    for (int hour = -7 * 24; hour < 7 * 24; ++hour) {
        const DateTime at = add_to_time(kMovedAt, kHourUnit, hour);
        RankRead read;
        read.keyword = keyword;
        read.pages = read.pages_read = 2;
        const bool near_new_slot = hour >= 0 && hours_before(epoch_minute(at), moved_to) < 6;
        read.places.push_back({kMovedItem, near_new_slot ? 3 : 30, 1, 1});
        for (std::size_t i = 0; i < control.size(); ++i)
            read.places.push_back({control[i], 10 + static_cast<int>(i), 1, 1});
        ASSERT_TRUE(ranks.save(read, at)) << ranks.error();
    }
}

JobId done_job(JobStore& store, const std::string& item_id, const DateTime& at) {
    const JobId id = *store.add(item_id, "t", at);
    const std::string runner = new_runner_name();
    EXPECT_EQ(store.claim(id, runner, 120), ClaimResult::claimed);
    RelistJob job = *store.get(id);
    job.state = JobState::done;
    EXPECT_TRUE(store.record(job, runner, 120, ""));
    store.release(id, runner);
    return id;
}

// A done job shows its verdict once rank samples measure it, and "效果" shows its chart and
// figures with their sample counts; a done job no rank read found says how to get them.
TEST_F(RelistPageTest, ADoneJobShowsItsVerdictAndTheEffectView) {
    const Text keyword = to_text(QStringLiteral("连衣裙"));
    seed_a_move_that_helped(folder.reads(), keyword);
    JobStore store(folder.reads());
    const JobId measured = done_job(store, kMovedItem, kMovedAt);
    const JobId unmeasured = done_job(store, "7100000000099", kMovedAt);
    refresh_jobs();
    ASSERT_EQ(jobs()->rowCount(), 2);
    const auto row_of = [&](JobId id) {
        for (int r = 0; r < jobs()->rowCount(); ++r)
            if (cell(jobs(), r, 0) == QString::number(id)) return r;
        return -1;
    };
    EXPECT_EQ(cell(jobs(), row_of(measured), 6), QStringLiteral("更好"));
    EXPECT_EQ(cell(jobs(), row_of(unmeasured), 6), QStringLiteral("没有排名数据"));

    jobs()->selectRow(row_of(measured));
    child<QPushButton>(QStringLiteral("effect_button"))->click();
    EXPECT_EQ(child<QTabWidget>(QStringLiteral("jobs_tabs"))->currentIndex(), 1);
    const QString heading = child<QLabel>(QStringLiteral("effect_heading"))->text();
    EXPECT_TRUE(heading.contains(QStringLiteral("连衣裙"))) << heading.toStdString();
    EXPECT_TRUE(heading.contains(QStringLiteral("周四 18点 → 周日 20点"))) << heading.toStdString();
    EXPECT_TRUE(child<QWidget>(QStringLiteral("effect_chart"))->isVisibleTo(page.get()));
    auto* figures = child<QTableWidget>(QStringLiteral("effect_figures"));
    ASSERT_EQ(figures->rowCount(), 4);
    // The 6 hours before delisting: the item 30th before, 3rd after, six samples a side; the
    // control unchanged.
    EXPECT_EQ(cell(figures, 0, 1), QStringLiteral("30.0 (6个样本)"));
    EXPECT_EQ(cell(figures, 0, 2), QStringLiteral("3.0 (6个样本)"));
    EXPECT_EQ(cell(figures, 0, 3).section(' ', 0, 0), cell(figures, 0, 4).section(' ', 0, 0));
    const QString verdict = child<QLabel>(QStringLiteral("effect_verdict"))->text();
    EXPECT_TRUE(verdict.startsWith(QStringLiteral("更好: 下架前6小时的排名, 宝贝上升 27.0 名")))
        << verdict.toStdString();
    save_screenshot(QStringLiteral("relist_effect.png"), 1100, 800);

    // A job without rank samples says how to get them.
    jobs()->selectRow(row_of(unmeasured));
    EXPECT_TRUE(child<QLabel>(QStringLiteral("effect_heading"))
                    ->text()
                    .contains(QStringLiteral("设置排名间隔")));
    EXPECT_FALSE(figures->isVisibleTo(page.get()));
}

// The window's way from the shop to jobs: the shop read, a plan for three of its items checked on
// the grid (one unticked, one moved), a confirmation naming each item with its title and its old
// and new slot, and exactly the ticked items as jobs, under the shop's titles.
TEST_F(RelistPageTest, TheCheckedPlanBecomesExactlyTheJobsWithTheShopsTitles) {
    SessionInEnvironment session;
    QSignalSpy shop_read(page.get(), &RelistPage::shop_read);
    page->read_shop();
    ASSERT_TRUE(shop_read.wait(30000));
    const std::vector<sim::ShopItem> items = e2e_sim().shop().items();
    ASSERT_GE(items.size(), 3u);

    QString links;
    for (std::size_t i = 0; i < 3; ++i)
        links += QStringLiteral("http://item.taobao.com/item.htm?id=") +
                 QString::fromStdString(items[i].id) + QLatin1Char('\n');
    recommend->findChild<QPlainTextEdit*>(QStringLiteral("recommend_links"))->setPlainText(links);
    recommend->findChild<QSpinBox*>(QStringLiteral("recommend_min_gap"))->setValue(3);
    QSignalSpy generated(recommend.get(), &RecommendPage::generated);
    recommend->generate();
    ASSERT_TRUE(generated.wait(60000));
    ASSERT_TRUE(recommend->answer_current());

    PlanGrid& grid = page->plan_grid();
    ASSERT_EQ(grid.items().size(), 3u);
    const auto index_of = [&](const std::string& id) {
        for (std::size_t i = 0; i < grid.items().size(); ++i)
            if (grid.items()[i].item_id == id) return static_cast<int>(i);
        return -1;
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const int at = index_of(items[i].id);
        ASSERT_GE(at, 0);
        EXPECT_EQ(to_qstring(grid.items()[static_cast<std::size_t>(at)].title),
                  QString::fromStdString(items[i].title));
        EXPECT_TRUE(grid.items()[static_cast<std::size_t>(at)].current.has_value());
    }
    const int dropped = index_of(items[0].id);
    const int moved = index_of(items[1].id);
    const int kept = index_of(items[2].id);
    grid.set_ticked(dropped, false);
    // Next to the kept item breaks the gap; three days from it is free.
    const int kept_slot = grid.items()[static_cast<std::size_t>(kept)].slot;
    QString why;
    EXPECT_FALSE(grid.move_item(moved, (kept_slot + 1) % kSlotCount, &why));
    EXPECT_FALSE(why.isEmpty());
    const int free_slot = (kept_slot + 72) % kSlotCount;
    ASSERT_TRUE(grid.move_item(moved, free_slot, &why)) << why.toStdString();
    EXPECT_FALSE(grid.move_item(dropped, free_slot + 1, &why));  // unticked: not moved

    shown.clear();
    page->plan_to_jobs();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown[0].yes_no);
    const QString& question = shown[0].text;
    const DateTime now = recommend->answered_at();
    const DateTime moved_at = slot_relist_at(free_slot, now);
    for (const int item : {moved, kept}) {
        const PlanGrid::Item& entry = grid.items()[static_cast<std::size_t>(item)];
        EXPECT_TRUE(question.contains(to_qstring(entry.item_id)));
        EXPECT_TRUE(question.contains(to_qstring(entry.title))) << question.toStdString();
        const DateTime old_start = slot_start(*entry.current, now);
        EXPECT_TRUE(question.contains(to_qstring(weekday_text(weekday_of(old_start))) +
                                      QStringLiteral(" %1点").arg(old_start.hour)));
    }
    EXPECT_TRUE(
        question.contains(QString::fromStdString(format_date_time(moved_at).substr(0, 16))));
    EXPECT_FALSE(question.contains(QString::fromStdString(items[0].id)));
    EXPECT_TRUE(question.contains(QStringLiteral("1 件宝贝没有勾选")));

    JobStore store(folder.reads());
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.list() && store.list()->size() == 2; }, 10000));
    std::map<std::string, RelistJob> made;
    const std::optional<std::vector<RelistJob>> listed = store.list();
    for (const RelistJob& job : *listed) made[job.item_id] = job;
    ASSERT_EQ(made.count(items[1].id), 1u);
    ASSERT_EQ(made.count(items[2].id), 1u);
    EXPECT_EQ(made[items[1].id].at, moved_at);
    EXPECT_EQ(made[items[2].id].at, slot_relist_at(kept_slot, now));
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(made[items[i].id].title, text_of_utf8(items[i].title));
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs()->rowCount() == 2; }, 10000));
    const QStringList titles{cell(jobs(), 0, 2), cell(jobs(), 1, 2)};
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_TRUE(titles.contains(QString::fromStdString(items[i].title)));

    // Another read changes the data list: the plan is out of date and makes no jobs.
    context->rows().append({ItemRow{}});
    EXPECT_FALSE(recommend->answer_current());
    shown.clear();
    page->plan_to_jobs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].yes_no);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("过期")));
    EXPECT_EQ(store.list()->size(), 2u);

    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        recommend->generate();
        ASSERT_TRUE(generated.wait(60000));
        save_screenshot(QStringLiteral("relist_plan.png"), 1100, 800);
    }
}

// A fresh session of the sim's shop (0 the first, 1 the second).
SellerSession shop_session(int shop) {
    e2e_sim().shop().login_as(shop);
    const std::string shown = http_request_text(
        authorize_address(own_application(), kPastedCodeRedirect, random_state()));
    e2e_sim().shop().login_as(0);
    const std::string code =
        shown.substr(shown.find("code=") + 5, shown.find('\n') - shown.find("code=") - 5);
    const TokenAnswer answer = exchange_code(own_application(), code, kPastedCodeRedirect);
    EXPECT_TRUE(answer.session) << answer.error;
    return answer.session.value_or(SellerSession{});
}

// An agency's two shops: "账户" lists both and logs out the one chosen; "上下架计划" offers the
// choice, reads the shop chosen and acts for each job's shop in one run.
TEST_F(RelistPageTest, SeveralShopsAreListedAndChosen) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string old_runtime = runtime ? runtime : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    setenv("XDG_RUNTIME_DIR", (folder.path() / "none").c_str(), 1);
    const std::string first = sim::SimShop::kSellerNick, second = sim::SimShop::kSecondNick;
    {
        auto secrets = file_secret_store(folder.path() / "secrets.json");
        SellerSessions sessions(*secrets, own_application());
        std::string why;
        ASSERT_TRUE(sessions.keep(shop_session(0), why)) << why;
        ASSERT_TRUE(sessions.keep(shop_session(1), why)) << why;
    }
    QSignalSpy refreshed(page.get(), &RelistPage::shops_refreshed);
    page->refresh_shops();
    ASSERT_TRUE(refreshed.wait(30000));
    auto* choice = child<QComboBox>(QStringLiteral("shop_choice"));
    ASSERT_EQ(choice->count(), 2);
    EXPECT_FALSE(choice->isHidden());
    choice->setCurrentIndex(1);
    EXPECT_EQ(page->chosen_shop(), second);
    QSignalSpy read(page.get(), &RelistPage::shop_read);
    page->read_shop();
    ASSERT_TRUE(read.wait(30000));
    auto* shop_list = child<QTableWidget>(QStringLiteral("shop_list"));
    ASSERT_EQ(shop_list->rowCount(), sim::SimShop::kSecondItemCount)
        << status()->text().toStdString();
    EXPECT_EQ(cell(shop_list, 0, 0).toStdString(), e2e_sim().shop().items(1).front().id);

    // One job of each shop, run in one go with each shop's session.
    const DateTime at = add_to_time(marketplace_now(), 7, -1);
    const std::string mine = e2e_sim().shop().items().at(3).id;
    const std::string theirs = e2e_sim().shop().items(1).at(3).id;
    {
        JobStore store(folder.reads());
        ASSERT_TRUE(store.add({{mine, "t", at, first}, {theirs, "t", at, second}}).added());
    }
    run_jobs();
    JobStore store(folder.reads());
    const std::vector<RelistJob> done = store.list().value();
    ASSERT_EQ(done.size(), 2u);
    for (const RelistJob& job : done)
        EXPECT_EQ(job.state, JobState::done) << job.item_id << ": " << job.last_error;

    AccountPage account(*context, folder.path());
    auto* shops = account.findChild<QListWidget*>(QStringLiteral("account_shops"));
    auto* account_status = account.findChild<QLabel*>(QStringLiteral("account_status"));
    account.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shops->count() == 2; }, 10000));
    EXPECT_TRUE(account_status->text().contains(QStringLiteral("2 个店铺")))
        << account_status->text().toStdString();
    EXPECT_TRUE(shops->item(1)->text().startsWith(QString::fromStdString(second)));
    // Several and none chosen: nothing is logged out.
    shops->setCurrentRow(-1);
    account.log_out();
    EXPECT_TRUE(account_status->text().contains(QStringLiteral("选择")));
    shops->setCurrentRow(1);
    account.log_out();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shops->count() == 1; }, 10000));
    EXPECT_TRUE(account_status->text().startsWith(QStringLiteral("已授权: ") +
                                                  QString::fromStdString(first)))
        << account_status->text().toStdString();
    page->refresh_shops();
    ASSERT_TRUE(refreshed.wait(30000));
    EXPECT_TRUE(choice->isHidden());  // one shop needs no choice
    EXPECT_EQ(page->chosen_shop(), first);

    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (old_runtime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
}

TEST(AccountPageTest, AuthorizesThroughTheBrowserAndLogsOut) {
    Folder folder;
    PageContext context;
    // The browser: follows the authorize address, whose answer leads back to the page.
    int opened = 0;
    context.set_url_opener([&](const QUrl& url) {
        std::thread([address = url.toString().toStdString()] {
            http_request_result(address);
        }).detach();
        ++opened;
    });
    // No Secret Service: the session goes to the folder's file.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string old_runtime = runtime ? runtime : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    setenv("XDG_RUNTIME_DIR", (folder.path() / "none").c_str(), 1);
    AccountPage page(context, folder.path());
    QSignalSpy finished(&page, &AccountPage::authorization_finished);
    page.findChild<QPushButton*>(QStringLiteral("authorize_button"))->click();
    ASSERT_EQ(opened, 1);
    ASSERT_TRUE(finished.wait(30000));
    auto* status = page.findChild<QLabel*>(QStringLiteral("account_status"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return status->text().startsWith(QStringLiteral("已授权")); }, 10000))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(QString::fromUtf8(sim::SimShop::kSellerNick)));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "secrets.json"));
    const QString storage = page.findChild<QLabel*>(QStringLiteral("account_storage"))->text();
    EXPECT_TRUE(storage.contains(QStringLiteral("secrets.json"))) << storage.toStdString();
    EXPECT_TRUE(storage.contains(QStringLiteral("只有你自己能读取")));
    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        page.resize(740, 560);
        page.show();
        page.grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                         QStringLiteral("/account_page.png"));
    }

    // The politeness limits apply to the reads that follow, for this session.
    auto* per_host = page.findChild<QSpinBox*>(QStringLiteral("max_per_host_box"));
    auto* spacing = page.findChild<QSpinBox*>(QStringLiteral("page_spacing_box"));
    ASSERT_TRUE(per_host && spacing);
    EXPECT_EQ(per_host->value(), courtesy_settings().max_per_host);
    per_host->setValue(3);
    spacing->setValue(1200);
    EXPECT_EQ(courtesy_settings().max_per_host, 3);
    EXPECT_EQ(courtesy_settings().page_spacing.count(), 1200);
    set_courtesy_settings({});

    // An own application of the seller's: kept, named by its key, its secret never shown.
    auto* application = page.findChild<QLabel*>(QStringLiteral("account_application"));
    auto* secret = page.findChild<QLineEdit*>(QStringLiteral("own_app_secret"));
    page.findChild<QLineEdit*>(QStringLiteral("own_app_key"))->setText(QStringLiteral("12345678"));
    secret->setText(QStringLiteral("abc123secret"));
    page.findChild<QPushButton*>(QStringLiteral("save_app_button"))->click();
    EXPECT_TRUE(secret->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return application->text().contains(QStringLiteral("12345678 (在本页保存")); },
        10000))
        << application->text().toStdString();
    EXPECT_FALSE(application->text().contains(QStringLiteral("abc123secret")));
    // Both empty: back to the program's own.
    page.save_application();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return application->text().contains(QStringLiteral("内置的应用")); }, 10000))
        << application->text().toStdString();

    page.findChild<QPushButton*>(QStringLiteral("logout_button"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == QStringLiteral("未授权"); }, 10000))
        << status->text().toStdString();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (old_runtime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
}

// No browser at hand: the page shows the address for any browser, whose page shows a code; the
// code pasted into the page authorizes (the wait for a browser ends at once). A session the
// platform then refuses turns the page to "未授权" with the reason.
TEST(AccountPageTest, AuthorizesWithAPastedCodeAndShowsARefusedSession) {
    Folder folder;
    DesignTabs tabs;
    PageContext context;
    context.set_url_opener([](const QUrl&) {});  // no browser comes back
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string old_runtime = runtime ? runtime : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    setenv("XDG_RUNTIME_DIR", (folder.path() / "none").c_str(), 1);
    AccountPage page(context, folder.path());
    auto* status = page.findChild<QLabel*>(QStringLiteral("account_status"));
    auto* address = page.findChild<QLineEdit*>(QStringLiteral("authorize_address"));
    QSignalSpy finished(&page, &AccountPage::authorization_finished);

    // A code before any address is asked for is refused with a word.
    page.submit_code();
    EXPECT_TRUE(status->text().contains(QStringLiteral("先按“授权”")));
    page.findChild<QPushButton*>(QStringLiteral("authorize_button"))->click();
    ASSERT_FALSE(address->text().isEmpty());
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("copy_address_button"))->isEnabled());
    EXPECT_TRUE(status->text().contains(QStringLiteral("授权码")));
    // What another computer's browser shows for the address.
    const std::string shown = http_request_text(address->text().toStdString());
    const std::size_t at = shown.find("code=");
    ASSERT_NE(at, std::string::npos) << shown;
    const std::string code = shown.substr(at + 5, shown.find('\n', at) - at - 5);
    page.findChild<QLineEdit*>(QStringLiteral("authorize_code"))
        ->setText(QString::fromStdString(code));
    page.findChild<QPushButton*>(QStringLiteral("submit_code_button"))->click();
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return status->text().startsWith(QStringLiteral("已授权")); }, 10000))
        << status->text().toStdString();
    EXPECT_TRUE(address->text().isEmpty());

    // The platform no longer accepts the session: a page that reads the shop says what to do,
    // and "账户" shows "未授权" with the reason.
    e2e_sim().shop().expire_sessions();
    SettingsPage settings(tabs);
    FileExporter exporter(context);
    RecommendPage recommend(context, settings, exporter);
    RelistPage relist(context, recommend, folder.reads());
    QObject::connect(&relist, &RelistPage::session_refused, &page,
                     &AccountPage::show_session_refused);
    QSignalSpy shop_read(&relist, &RelistPage::shop_read);
    relist.read_shop();
    ASSERT_TRUE(shop_read.wait(30000));
    EXPECT_TRUE(relist.findChild<QLabel*>(QStringLiteral("relist_status"))
                    ->text()
                    .contains(QStringLiteral("会话已失效，请在「账户」页重新授权")));
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("未授权: 会话已失效")))
        << status->text().toStdString();
    // A refresh of the page keeps saying so, until the seller authorizes again.
    page.refresh();
    QTest::qWait(200);
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("未授权")))
        << status->text().toStdString();

    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (old_runtime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
}

}  // namespace
}  // namespace delist
