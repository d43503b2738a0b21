// The watches on the page "关键词监控" against market-sim: added from the page, run now and by the
// timer's rule, their digest shown and written as a page that a notification's click opens.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <fstream>

#include "notification_bus.hpp"
#include "recording_boxes.hpp"
#include "shell/desktop_notifier.hpp"
#include "shell/page_context.hpp"
#include "shell/watch_page.hpp"
#include "sim_environment.hpp"
#include "slot_taken_case.hpp"
#include "store/rank_samples.hpp"

namespace delist {
namespace {

class WatchPageTest : public ::testing::Test {
  protected:
    WatchPageTest() {
        context.set_message_boxes(std::make_unique<RecordingBoxes>(shown, true));
        context.set_url_opener([this](const QUrl& url) { opened.push_back(url); });
        context.set_clock([this] { return now; });
    }
    // The simulator is reached through test_sim() and keeps its moved flag between tests, so it is
    // reset here for the next test.
    ~WatchPageTest() override { test_sim().set_moved(false); }

    // A missing widget fails the test with its name but is still returned as null, so the caller's
    // next use crashes at once.
    template <typename W>
    W* child(const QString& name) {
        W* w = page.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QTableWidget* watches() { return child<QTableWidget>(QStringLiteral("watches_list")); }
    QString digest() {
        return child<QPlainTextEdit>(QStringLiteral("watch_digest_view"))->toPlainText();
    }
    // With all false, only the watches that are due are read, as the run at 19:00 in the first
    // test shows; either way this waits up to 60 seconds for the run to finish.
    void run(bool all) {
        QSignalSpy finished(&page, &WatchPage::watches_run_finished);
        page.run_watches(all);
        ASSERT_TRUE(finished.wait(60000));
    }
    // Adding and removing watches finish asynchronously, so the table's row count is polled for up
    // to 10 seconds.
    void wait_for_watches(int count) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return watches()->rowCount() == count; }, 10000));
    }

    QTemporaryDir dir;
    PageContext context;
    std::vector<ShownBox> shown;
    std::vector<QUrl> opened;
    // The clock given to the context returns this member, so a test moves time by assigning to now
    // before a run.
    DateTime now{2030, 1, 1, 8, 0, 0};
    // Declared after dir and context, so it is built after them: it needs the context and the
    // folder's path when it is constructed.
    WatchPage page{context, dir.filePath("reads.sqlite").toStdString()};
};

TEST_F(WatchPageTest, AWatchAddedOnThePageIsRunAndItsDigestShown) {
    child<QLineEdit>(QStringLiteral("watch_keyword_edit"))->setText(QStringLiteral("shellwatch"));
    child<QSpinBox>(QStringLiteral("watch_every_box"))->setValue(12);
    child<QLineEdit>(QStringLiteral("watch_own_sales_edit"))->setText(QStringLiteral("300"));
    child<QPushButton>(QStringLiteral("add_watch_button"))->click();
    wait_for_watches(1);
    EXPECT_EQ(watches()->item(0, 1)->text(), QStringLiteral("shellwatch"));
    // Columns follow the page's layout: 1 holds the keyword, 3 the interval from the spin box, 4
    // the own sales, 6 the reads, and 7 the rank interval.
    EXPECT_EQ(watches()->item(0, 3)->text(), QStringLiteral("12 小时"));
    EXPECT_EQ(watches()->item(0, 4)->text(), QStringLiteral("销量 300"));
    EXPECT_TRUE(child<QLineEdit>(QStringLiteral("watch_keyword_edit"))->text().isEmpty());

    // Own items that are no items are refused with a message, and nothing is added.
    child<QLineEdit>(QStringLiteral("watch_keyword_edit"))->setText(QStringLiteral("x"));
    child<QLineEdit>(QStringLiteral("watch_own_items_edit"))->setText(QStringLiteral("abc"));
    child<QPushButton>(QStringLiteral("add_watch_button"))->click();
    // The one recorded box is the refusal of "abc" as own items.
    ASSERT_EQ(shown.size(), 1u);
    // Waits a little so that an asynchronous add, if one were started, would already show in the
    // table.
    QTest::qWait(200);
    EXPECT_EQ(watches()->rowCount(), 1);

    // The search counter is read before the run so the run's own requests can be told from earlier
    // ones.
    const long searches = test_sim().requests(sim::SimCounter::kSearch);
    run(false);
    EXPECT_GT(test_sim().requests(sim::SimCounter::kSearch), searches);
    EXPECT_TRUE(digest().contains(QStringLiteral("第一次读取"))) << digest().toStdString();
    EXPECT_EQ(watches()->item(0, 6)->text(), QStringLiteral("1"));
    const QString first_page = page.last_digest_page();
    EXPECT_TRUE(QFile::exists(first_page)) << first_page.toStdString();

    // Eleven hours on, the timer's run reads nothing; twelve hours on it reads the moved items.
    now = DateTime{2030, 1, 1, 19, 0, 0};
    const long before_due = test_sim().requests(sim::SimCounter::kSearch);
    run(false);
    EXPECT_EQ(test_sim().requests(sim::SimCounter::kSearch), before_due);
    now = DateTime{2030, 1, 1, 20, 0, 0};
    // The sim moves its items before the due run, so read 2 differs from read 1 by 16 changed
    // slots.
    test_sim().set_moved(true);
    run(false);
    EXPECT_TRUE(digest().contains(
        QStringLiteral("读取 2, 与读取 1 相比: 新出现 0 个, 已消失 0 个, 换了时段 16 个")))
        << digest().toStdString();
    // Each run writes its own digest page, so the second path differs from the first.
    EXPECT_NE(page.last_digest_page(), first_page);
    EXPECT_EQ(child<QLabel>(QStringLiteral("watch_digest_path"))->text(), page.last_digest_page());
    child<QPushButton>(QStringLiteral("open_digest_button"))->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(page.last_digest_page()));

    // The watch's last digest comes back from the store when the watch is chosen.
    child<QPlainTextEdit>(QStringLiteral("watch_digest_view"))->clear();
    watches()->selectRow(0);
    EXPECT_TRUE(digest().contains(QStringLiteral("换了时段 16 个"))) << digest().toStdString();

    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        page.resize(1100, 760);
        page.show();
        QTest::qWait(100);
        page.grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                         QStringLiteral("/watch_page.png"));
    }

    // Removing asks first, and keeps the saved reads.
    watches()->selectRow(0);
    child<QPushButton>(QStringLiteral("remove_watch_button"))->click();
    wait_for_watches(0);
    // The boxes answer yes, so removal goes ahead; the second box is the confirmation, after the
    // refusal of "abc".
    EXPECT_EQ(shown.size(), 2u);
}

// A rank interval set on the page makes the window's own runs read the keyword's pages when due
// and keep the places; between the turns nothing is read for the ranks.
TEST_F(WatchPageTest, ARankIntervalSetOnThePageSamplesRanksWhenDue) {
    child<QLineEdit>(QStringLiteral("watch_keyword_edit"))->setText(QStringLiteral("shellrank"));
    auto* rank_every = child<QSpinBox>(QStringLiteral("watch_rank_every_box"));
    // Zero is the spin box's special value and shows as text and not as a number.
    EXPECT_EQ(rank_every->value(), 0);  // off unless asked for
    EXPECT_EQ(rank_every->text(), QStringLiteral("不读排名"));
    rank_every->setValue(2);
    child<QPushButton>(QStringLiteral("add_watch_button"))->click();
    wait_for_watches(1);
    EXPECT_EQ(watches()->item(0, 7)->text(), QStringLiteral("2 小时"));

    // Opens a second RankStore on the page's database file and reads how many rank reads it kept
    // for the keyword, taking 0 when there is no tally.
    const auto kept = [&] {
        RankStore ranks(dir.filePath("reads.sqlite").toStdString(), true);
        return ranks.tally("shellrank").value_or(RankTally{}).reads;
    };
    auto* status = child<QLabel>(QStringLiteral("watch_status"));
    run(false);
    EXPECT_EQ(kept(), 1);
    EXPECT_EQ(status->text(), QStringLiteral("排名: 1 个关注记下了排名"));
    // One hour after the 08:00 sample, with an interval of 2 hours, nothing is due and the count
    // stays 1; at 10:00 it is due and rises to 2.
    now = DateTime{2030, 1, 1, 9, 0, 0};
    run(false);
    EXPECT_EQ(kept(), 1);
    now = DateTime{2030, 1, 1, 10, 0, 0};
    run(false);
    EXPECT_EQ(kept(), 2);
    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        page.resize(1100, 760);
        page.show();
        QTest::qWait(100);
        page.grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                         QStringLiteral("/watch_page_ranks.png"));
    }
}

// A data file that cannot be read is told as what failed and what to do; the database's own
// words go only into the details of the box of an action the seller asked for.
TEST_F(WatchPageTest, ADamagedDataFileIsToldInChineseItsOwnWordsOnlyInTheBox) {
    // 4096 bytes of 'x' do not form a valid SQLite header, so opening the file fails.
    const QString path = dir.filePath("damaged.sqlite");
    { std::ofstream(path.toStdString()) << std::string(4096, 'x'); }
    WatchPage damaged(context, path.toStdString());
    auto* status = damaged.findChild<QLabel*>(QStringLiteral("watch_status"));
    // The page reports the failed open asynchronously, so the status is polled until it has text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status->text().isEmpty(); }, 10000));
    // Any Latin letter in the shown text would mean the database's own English message had leaked
    // into it.
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("关注的关键词无法读取。")))
        << status->text().toStdString();
    EXPECT_FALSE(status->text().contains(latin)) << status->text().toStdString();

    damaged.findChild<QLineEdit*>(QStringLiteral("watch_keyword_edit"))
        ->setText(QStringLiteral("x"));
    damaged.add_watch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 10000));
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("关注没有添加。")))
        << shown[0].text.toStdString();
    EXPECT_FALSE(shown[0].text.contains(latin)) << shown[0].text.toStdString();
    // The database's own message stays only in the box's details.
    EXPECT_TRUE(shown[0].details.contains(QStringLiteral("not a database")))
        << shown[0].details.toStdString();
    EXPECT_EQ(status->text(), shown[0].text);
}

// The own item's slot taken by a stronger competitor: one notification, sent once, whose click
// opens that run's digest page.
TEST_F(WatchPageTest, ANewAlertBecomesANotificationThatOpensTheDigest) {
    // A private bus carries two connections: the fake notification service is registered on one
    // and the notifier talks over the other, so nothing reaches a real desktop.
    PrivateBus bus;
    QDBusConnection server_bus = bus.connect(QStringLiteral("server"));
    QDBusConnection client_bus = bus.connect(QStringLiteral("client"));
    FakeNotificationServer server;
    ASSERT_TRUE(server_bus.registerObject(kPath, &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server_bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    DesktopNotifier notifier(client_bus);
    page.set_notifier(&notifier);

    const auto fixture = slot_taken_case(test_sim(), "shellalert");
    ASSERT_TRUE(fixture) << "no own item in the sim's data fits";
    const QString keyword = QString::fromStdString(fixture->keyword);
    child<QLineEdit>(QStringLiteral("watch_keyword_edit"))->setText(keyword);
    // Six pages are read per run, which the helper's keyword and own item are meant to fit.
    child<QSpinBox>(QStringLiteral("watch_pages_box"))->setValue(6);
    child<QLineEdit>(QStringLiteral("watch_own_items_edit"))
        ->setText(QStringLiteral("https://item.example/item.htm?id=") +
                  QString::fromStdString(fixture->own_id));
    child<QPushButton>(QStringLiteral("add_watch_button"))->click();
    wait_for_watches(1);

    // The first run sets the baseline. After the sim moves its items, the second run finds the own
    // item's slot taken and raises one alert.
    run(true);
    test_sim().set_moved(true);
    run(true);
    EXPECT_TRUE(digest().contains(QStringLiteral("提醒 1 条"))) << digest().toStdString();
    // The notification crosses the bus asynchronously, so the count is retried until it reaches 1.
    QTRY_COMPARE(server.shown.size(), std::size_t{1});
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("关注: ") + keyword);
    EXPECT_TRUE(digest().contains(server.shown[0].body)) << server.shown[0].body.toStdString();
    // The same state read again raises nothing new.
    run(true);
    QTest::qWait(200);
    EXPECT_EQ(server.shown.size(), 1u);

    // Mimics a click as the desktop notification protocol sends it: ActionInvoked with the
    // notification's id and the "default" action key.
    QDBusMessage click =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    click << server.shown[0].id << QStringLiteral("default");
    ASSERT_TRUE(server_bus.send(click));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !opened.empty(); }, 5000));
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(QFile::exists(opened[0].toLocalFile()));
    EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral(".html")));
    // The notifier is a local that dies at the end of this test, while the page lives on in the
    // fixture, so the page lets go of it first.
    page.set_notifier(nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

}  // namespace
}  // namespace delist
