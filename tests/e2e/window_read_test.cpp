/*
 * Drives MainWindow end to end against the simulated marketplace that e2e_sim serves. Tests fill
 * widgets found by object name, click buttons and wait on completion signals. They then compare
 * the window's rows, captions, labels and recorded message boxes with the simulated catalog. The
 * fixture sends every message box into `shown` and points the window's paths at a temporary
 * directory. Its read helper starts most reads and checks the button state and the closing
 * reminder box. Rows pile up across reads within one test, so later counts include earlier reads;
 * the close test builds its own window so it can destroy it while a read runs.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include "analysis/precise.hpp"
#include "e2e_sim.hpp"
#include "market/settings.hpp"
#include "recording_boxes.hpp"
#include "shell/analysis_page.hpp"
#include "shell/main_window.hpp"
#include "shell/qt_text.hpp"
#include "shell/recommend_page.hpp"
#include "shell/search_page.hpp"
#include "text/encoding.hpp"

namespace delist {
namespace {

// Each test gets a fresh window, a fresh temporary directory and an empty box record, but
// e2e_sim() is reached through a function and can carry settings from one test to the next.
class WindowReadTest : public ::testing::Test {
  protected:
    WindowReadTest() {
        // Boxes raised by the window land in `shown`, where tests read back their title, text and
        // icon in the order they came.
        window.set_message_boxes(std::make_unique<RecordingBoxes>(shown, true));
        // All three paths point at the same temporary directory, which is removed when the fixture
        // ends.
        window.set_paths({run.path(), run.path(), run.path()});
    }

    // Looks a widget up by object name and reports a non-fatal failure naming it when it is
    // missing; the null result is then used directly by callers, so a renamed widget shows up as
    // that failure first.
    template <typename W>
    W* child(const QString& name) {
        W* w = window.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QPushButton* read_button() { return child<QPushButton>(QStringLiteral("zedi读取数据按钮")); }

    // Types the entry, picks the page count and clicks "读取数据"; waits for the read's end.
    void read(const QString& entry, int page_index, bool gzip = false) {
        // The combo takes an index, not a count: index 0 reads 80 rows and index 1 reads 120 with
        // a reported page_count of 3, so 40 rows a page.
        child<QLineEdit>(QStringLiteral("zedi链接编辑框"))->setText(entry);
        child<QComboBox>(QStringLiteral("组合框1"))->setCurrentIndex(page_index);
        child<QCheckBox>(QStringLiteral("GZIP"))->setChecked(gzip);
        // The spy must exist before the click, or a quick read could finish before anything
        // listens.
        QSignalSpy finished(&window.search_page(), &SearchPage::search_read_finished);
        // Kept so the closing box can be judged by whether this read added rows, not by the total.
        const std::size_t rows_before = window.rows().size();
        read_button()->click();
        // The button stays disabled for the whole read, which keeps a second read from starting on
        // top of it.
        EXPECT_FALSE(read_button()->isEnabled());
        // An ASSERT here returns only from this helper, so on a timeout the calling test goes on
        // and fails on its own checks.
        ASSERT_TRUE(finished.wait(120000));
        EXPECT_TRUE(read_button()->isEnabled());
        // The last recorded box must be the reminder that closes the read; earlier boxes are not
        // checked.
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().title, QStringLiteral("提醒"));
        // A read that added nothing does not call itself complete.
        if (window.rows().size() == rows_before) {
            EXPECT_TRUE(shown.back().text.startsWith(QStringLiteral("没有读到宝贝")))
                << shown.back().text.toStdString();
            EXPECT_EQ(shown.back().icon, MessageBoxes::Icon::Warning);
        } else {
            EXPECT_EQ(shown.back().text, QStringLiteral("数据读取完成!"));
            EXPECT_EQ(shown.back().icon, MessageBoxes::Icon::Information);
        }
    }

    // Item ids of all rows in list order, for comparing whole lists against the catalog.
    TextList row_ids() const {
        TextList ids;
        for (const ItemRow& row : window.rows()) ids.push_back(row.item_id);
        return ids;
    }
    // The first `count` ids the catalog gives for a keyword, in its order; `count` must not exceed
    // how many it has, or the range runs past the end.
    static TextList keyword_ids(const QString& keyword, int count) {
        const auto all = e2e_sim().catalog().keyword_ids(to_text(keyword));
        return TextList(all.begin(), all.begin() + count);
    }
    QString progress_line() { return child<QLabel>(QStringLiteral("read_progress"))->text(); }

    QTemporaryDir run;
    std::vector<ShownBox> shown;
    MainWindow window;
};

// First read at index 1 gives 120 rows in catalog order, each filled from the catalog item and its
// seller.
TEST_F(WindowReadTest, KeywordReadFillsCompleteRowsAndTwoReadsAppend) {
    read(QStringLiteral("连衣裙"), 1);
    ASSERT_EQ(row_ids(), keyword_ids(QStringLiteral("连衣裙"), 120));
    EXPECT_EQ(window.search_caption(), to_text(QStringLiteral("搜索关键词为: 连衣裙")));
    const ItemRow& first = window.rows().front();
    const auto item = e2e_sim().catalog().item(first.item_id);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(first.row_no, "1");
    EXPECT_EQ(first.title, item->title);
    EXPECT_EQ(first.nick, e2e_sim().catalog().seller(item->seller).nick);
    EXPECT_EQ(first.sales, std::to_string(item->sales));
    EXPECT_EQ(first.delist_time, item->delist_time);
    EXPECT_FALSE(first.level.empty());
    EXPECT_FALSE(first.time_left.empty());

    // A second read appends, numbering on.
    read(QStringLiteral("衬衫"), 0, true);
    // 120 rows from the first read plus 80 from the second at index 0 gives 200, and numbering
    // goes on from 121 rather than restarting.
    ASSERT_EQ(window.rows().size(), 200u);
    EXPECT_EQ(window.rows()[120].row_no, "121");
    EXPECT_EQ(window.rows()[120].item_id, keyword_ids(QStringLiteral("衬衫"), 1)[0]);
    EXPECT_EQ(window.rows().back().row_no, "200");
}

// What a read hands over when it ends, before its message: the request, the caption, its times
// and the rows it added, numbered as in the list.
// The same keyword read twice: every item stands in two rows, and the recommendation is the one
// of a single read; the answer made before the second read says it is out of date.
TEST_F(WindowReadTest, AKeywordReadTwiceRecommendsWhatOneReadRecommends) {
    // One clock for both answers, so that they differ only by their rows.
    const DateTime now = marketplace_now();
    // A fixed clock keeps time-left and slot values equal between the two answers.
    window.set_clock([now] { return now; });
    RecommendPage& page = window.recommend_page();
    // The own sales field must be filled before generate() can give an answer to compare.
    child<QLineEdit>(QStringLiteral("recommend_own_sales"))->setText(QStringLiteral("120"));
    auto* source = child<QLabel>(QStringLiteral("recommend_source"));
    read(QStringLiteral("衬衫"), 0);
    page.generate();
    ASSERT_TRUE(page.answer_current());
    const Recommendation once = page.recommendation();
    EXPECT_TRUE(source->text().contains(QStringLiteral("“衬衫”"))) << source->text().toStdString();

    read(QStringLiteral("衬衫"), 0);
    // Two reads of 80 rows each; the same 80 items now stand twice.
    ASSERT_EQ(window.rows().size(), 160u);
    // New rows make the existing answer stale until generate() runs again, and the source label
    // says so.
    EXPECT_FALSE(page.answer_current());
    EXPECT_TRUE(source->text().contains(QStringLiteral("已过期")));
    // Only when the variable is set does the test show the window and save a picture of the
    // outdated state; otherwise the window is never shown.
    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        window.resize(1100, 780);
        window.show();
        window.findChild<QTabWidget*>(QStringLiteral("高级选择夹1"))->setCurrentWidget(&page);
        QTest::qWait(100);
        window.grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                           QStringLiteral("/recommend_outdated.png"));
    }
    page.generate();
    ASSERT_TRUE(page.answer_current());
    const Recommendation& twice = page.recommendation();
    EXPECT_EQ(twice.ranking, once.ranking);
    EXPECT_EQ(twice.placement.placed, once.placement.placed);
    // Duplicated rows add no placements: 80 is the item count of one read.
    EXPECT_EQ(twice.placement.placed, 80);
    for (std::size_t slot = 0; slot < once.table.size(); ++slot)
        EXPECT_EQ(twice.table[slot].competitors.size(), once.table[slot].competitors.size());
}

TEST_F(WindowReadTest, ACompletedReadIsHandedOverBeforeItsMessage) {
    int tick = 0;
    // Each clock call moves one second on, so the start and end times of a read always differ.
    window.set_clock([&tick] { return DateTime{2026, 6, 1, 10, 0, tick++}; });
    read(QStringLiteral("衬衫"), 0, true);
    std::vector<CompletedRead> completed;
    std::size_t boxes_before = 0;
    // Connected after the first read, so only the second read's handover is captured; the lambda
    // also notes how many boxes existed at that moment.
    QObject::connect(&window.search_page(), &SearchPage::read_completed,
                     [&](const CompletedRead& r) {
                         completed.push_back(r);
                         boxes_before = shown.size();
                     });
    const std::size_t boxes_at_start = shown.size();
    read(QStringLiteral("连衣裙"), 1);

    ASSERT_EQ(completed.size(), 1u);
    const CompletedRead& r = completed[0];
    EXPECT_EQ(r.entry, to_text(QStringLiteral("连衣裙")));
    EXPECT_EQ(r.caption, to_text(QStringLiteral("搜索关键词为: 连衣裙")));
    // Index 1 in the combo is reported as 3 pages.
    EXPECT_EQ(r.page_count, 3);
    EXPECT_FALSE(r.gzip);
    EXPECT_LT(r.started, r.ended);
    EXPECT_EQ(r.outcome.rows_added, 120);
    ASSERT_EQ(r.rows.size(), 120u);
    // The handed-over rows are exactly the window's rows from position 80 on, numbered as in the
    // list starting at 81.
    EXPECT_EQ(r.rows, ItemRows(window.rows().begin() + 80, window.rows().end()));
    EXPECT_EQ(r.rows.front().row_no, "81");
    // Equal counts mean the read was handed over before its completion box appeared.
    EXPECT_EQ(boxes_before, boxes_at_start);
}

TEST_F(WindowReadTest, LinkReadFollowsThePagerAndCaptionsWithoutPrefix) {
    // A search link with a start offset of 0; the combo stays at 0, and the 80 rows match a
    // keyword read of the same word.
    const Text link = "http://" + market_settings().search_host +
                      "/search?q=" + url_encode(to_text(QStringLiteral("毛衣"))) + "&s=0";
    read(to_qstring(link), 0);
    EXPECT_EQ(row_ids(), keyword_ids(QStringLiteral("毛衣"), 80));
    // A link read captions with the bare keyword, without the "搜索关键词为: " prefix a keyword read
    // gets.
    EXPECT_EQ(window.search_caption(), to_text(QStringLiteral("毛衣")));
}

TEST_F(WindowReadTest, EntriesThatFindNothingStillComplete) {
    // A slash makes any entry a link, read unchanged; it names no page here.
    read(QStringLiteral("T恤/短袖"), 0);
    EXPECT_TRUE(window.rows().empty());
    // Nothing found leaves the caption empty, and the helper still expects the warning box.
    EXPECT_EQ(window.search_caption(), "");
}

// The helper is not used, as it would wait for a finish signal that never comes.
TEST_F(WindowReadTest, EmptyEntryAsksForOneAndStartsNothing) {
    child<QLineEdit>(QStringLiteral("zedi链接编辑框"))->clear();
    read_button()->click();
    EXPECT_TRUE(read_button()->isEnabled());
    EXPECT_FALSE(window.search_page().search_read_running());
    // Exactly one box: the error asking for an entry, and no reminder after it.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("请输入关键词或者搜索链接!"));
    EXPECT_EQ(shown[0].title, QStringLiteral("错误"));
    EXPECT_EQ(shown[0].icon, MessageBoxes::Icon::Error);
}

TEST_F(WindowReadTest, FailuresAreSummedUpOnTheProgressLineAndListedInTheDetails) {
    QPushButton* details = child<QPushButton>(QStringLiteral("read_details"));
    read(QStringLiteral("连衣裙"), 0);
    // A read with no failures shows only the added count and keeps the details button hidden.
    EXPECT_EQ(progress_line(), QStringLiteral("数据读取完成: 添加了 80 个宝贝"));
    EXPECT_TRUE(details->isHidden());

    // Positions 7 and 57 are withheld: only those two items get no row.
    read(QStringLiteral("缺货"), 0);
    TextList expected = keyword_ids(QStringLiteral("缺货"), 80);
    const Text withheld[] = {expected[7], expected[57]};
    // Position 57 is erased before 7 so that index 7 still points at the same element.
    expected.erase(expected.begin() + 57);
    expected.erase(expected.begin() + 7);
    TextList added;
    // Rows 0 to 79 belong to the first read, so the new ones start at 80.
    for (std::size_t i = 80; i < window.rows().size(); ++i)
        added.push_back(window.rows()[i].item_id);
    EXPECT_EQ(added, expected);
    EXPECT_EQ(
        progress_line(),
        QStringLiteral("数据读取完成: 添加了 78 个宝贝, 2 个未能补全 (开放平台未返回此宝贝)"));
    ASSERT_FALSE(details->isHidden());
    details->click();
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("read_failures_list"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(list->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(list->item(row, 0)->text(), QStringLiteral("宝贝未能补全"));
        EXPECT_EQ(list->item(row, 1)->text(), to_qstring(withheld[row]));
        EXPECT_EQ(list->item(row, 2)->text(), QStringLiteral("开放平台未返回此宝贝"));
    }

    // A rejected key: the gateway's own words, and nothing shown as a real value.
    e2e_sim().set_gateway_error({}, 29, "Invalid app Key");
    read(QStringLiteral("衬衫"), 0);
    e2e_sim().set_gateway_error({}, 0, {});
    // 80 + 78 + 0: the rejected read adds no rows at all.
    EXPECT_EQ(window.rows().size(), 158u);
    EXPECT_EQ(
        progress_line(),
        QStringLiteral(
            "数据读取完成: 添加了 0 个宝贝, 80 个未能补全 (开放平台错误 29: Invalid app Key)"));
    details->click();
    ASSERT_EQ(list->rowCount(), 4);
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("宝贝查询失败"));
    EXPECT_EQ(list->item(3, 2)->text(), QStringLiteral("开放平台错误 29: Invalid app Key"));
}

TEST_F(WindowReadTest, PagesWithoutIdsUseTheLinkForm) {
    read(QStringLiteral("无货"), 0);
    EXPECT_EQ(row_ids(), keyword_ids(QStringLiteral("无货"), 80));
}

// The own item: one of the read's items, so its sales are known.
TEST_F(WindowReadTest, PreciseAnalysisMarksTheFilledGrid) {
    read(QStringLiteral("连衣裙"), 0);
    window.run_analysis_menu(0);
    const ItemRow own = window.rows()[3];
    const auto item = e2e_sim().catalog().item(own.item_id);
    ASSERT_TRUE(item.has_value());
    // With 0 % the danger line is the own sales: below green, equal yellow, above red.
    const int sales = item->sales;
    // Cells in row 0, columns 1 to 4, one for each mark: one below the own sales, equal, one
    // above, and empty.
    const struct {
        int row, column;
        Text text;
        int icon;
    } seeded[] = {
        {0, 1, std::to_string(sales - 1), kIconGreenCheck},
        {0, 2, std::to_string(sales), kIconYellowWarning},
        {0, 3, std::to_string(sales + 1), kIconRedWarning},
        {0, 4, "", kIconNone},
    };
    window.analysis_page(0).update_grid([&](Grid& g) {
        for (const auto& s : seeded) g.set_cell_text(s.row, s.column, s.text);
    });
    // Snapshot used later to prove that analysis changes icons only, never text.
    const Grid before = window.analysis_page(0).grid();

    child<QLineEdit>(QStringLiteral("相差配额"))->setText(QStringLiteral("0"));
    // The own item is given as a link with an extra query parameter after the id.
    child<QLineEdit>(QStringLiteral("自己销量"))
        ->setText(QStringLiteral("http://item.taobao.com/item.htm?id=") + to_qstring(own.item_id) +
                  QStringLiteral("&spm=1"));
    QSignalSpy done(&window.analysis_page(0), &AnalysisPage::precise_analysis_finished);
    QPushButton* analyse = child<QPushButton>(QStringLiteral("按钮3"));
    analyse->click();
    // The analyse button is disabled until precise_analysis_finished fires.
    EXPECT_FALSE(analyse->isEnabled());
    ASSERT_TRUE(done.wait(60000));
    EXPECT_TRUE(analyse->isEnabled());

    const QString first = child<QLabel>(QStringLiteral("标签10"))->text();
    EXPECT_EQ(first, QStringLiteral("亲爱的 ") + to_qstring(own.nick) +
                         QStringLiteral(" 您好! 您此款宝贝的销量为 ") + to_qstring(own.sales) +
                         QStringLiteral(" 件  您的宝贝是在 ") + to_qstring(own.list_time) +
                         QStringLiteral(" 上架的"));
    EXPECT_TRUE(child<QLabel>(QStringLiteral("标签11"))
                    ->text()
                    .startsWith(QStringLiteral("您的宝贝的下架时间为: ") +
                                to_qstring(own.delist_time) + QStringLiteral("  离现在还剩:")));

    for (const auto& s : seeded) {
        EXPECT_EQ(window.analysis_page(0).grid().cell_icon(s.row, s.column), s.icon)
            << s.row << "," << s.column;
    }
    // Every filled date cell is marked, no text changes, and the frame stays unmarked.
    for (int r = 0; r < Grid::kRows; ++r) {
        for (int c = 0; c < Grid::kColumns; ++c) {
            EXPECT_EQ(window.analysis_page(0).grid().cell_text(r, c), before.cell_text(r, c));
            // Rows 0 to 23 and columns 1 to 7 hold dates; any other cell is frame and must stay
            // unmarked even when filled.
            const bool date_cell = r < 24 && c >= 1 && c <= 7;
            const bool filled = !before.cell_text(r, c).empty();
            EXPECT_EQ(window.analysis_page(0).grid().cell_icon(r, c) != kIconNone,
                      date_cell && filled)
                << r << "," << c;
        }
    }
}

TEST_F(WindowReadTest, PreciseAnalysisChecksTheLinkAndSurvivesAFailedLookUp) {
    QLineEdit* link = child<QLineEdit>(QStringLiteral("自己销量1"));
    // The upper-case host fails the link check, so no lookup starts and only the info box appears.
    link->setText(QStringLiteral("http://item.taobao.COM/item.htm?id=1"));
    child<QPushButton>(QStringLiteral("按钮1"))->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("请正确输入您的宝贝地址"));
    EXPECT_EQ(shown[0].title, QStringLiteral("信息："));
    EXPECT_EQ(shown[0].icon, MessageBoxes::Icon::None);

    // An id the marketplace does not know: empty details and no sales, which are no 0: the marks
    // of an earlier analysis go and no cell is marked.
    window.analysis_page(1).update_grid([](Grid& g) {
        g.set_cell_text(0, 1, "5");
        g.set_cell_icon(0, 1, kIconGreenCheck);
        g.set_cell_text(3, 7, "0");
    });
    link->setText(QStringLiteral("http://item.taobao.com/item.htm?id=100000000002"));
    QSignalSpy done(&window.analysis_page(1), &AnalysisPage::precise_analysis_finished);
    child<QPushButton>(QStringLiteral("按钮1"))->click();
    // The lookup fails, yet the finish signal still comes, and the labels are built from empty
    // values.
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(child<QLabel>(QStringLiteral("标签3"))->text(),
              QStringLiteral("亲爱的  您好! 您此款宝贝的销量为  件  您的宝贝是在  上架的"));
    EXPECT_EQ(window.analysis_page(1).grid().cell_icon(0, 1), kIconNone);
    EXPECT_EQ(window.analysis_page(1).grid().cell_icon(3, 7), kIconNone);
    // The page tells why the lines are empty.
    EXPECT_EQ(
        child<QLabel>(QStringLiteral("precise_failure2"))->text(),
        QStringLiteral("宝贝查询失败: 开放平台错误 15: Remote service error (item not found); "
                       "销量未能读取: 宝贝页面: HTTP 404"));
    // The other failure label stays empty; only this page's own label reports the lookup.
    EXPECT_TRUE(child<QLabel>(QStringLiteral("precise_failure1"))->text().isEmpty());
}

TEST(WindowCloseTest, ClosingDuringAReadEndsItCleanly) {
    std::vector<ShownBox> shown;
    auto window = std::make_unique<MainWindow>();
    window->set_message_boxes(std::make_unique<RecordingBoxes>(shown, true));
    window->findChild<QLineEdit*>(QStringLiteral("zedi链接编辑框"))
        ->setText(QStringLiteral("裤子"));
    // Index 4 reads more pages than the other tests, so the read is still running when the close
    // comes.
    window->findChild<QComboBox*>(QStringLiteral("组合框1"))->setCurrentIndex(4);
    window->findChild<QPushButton*>(QStringLiteral("zedi读取数据按钮"))->click();
    // Wait for the first rows, then answer Yes to the close question.
    for (int i = 0; i < 600 && window->rows().empty(); ++i) QTest::qWait(10);
    EXPECT_TRUE(window->search_page().search_read_running());
    QSignalSpy confirmed(window.get(), &MainWindow::close_confirmed);
    window->show();
    // The recording boxes answer the close question, so close() succeeds and close_confirmed fires
    // once.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(confirmed.count(), 1);
    // The window is destroyed while its read may still be running.
    window.reset();
    // Nothing of the read reaches the destroyed window.
    QTest::qWait(200);
}

}  // namespace
}  // namespace delist
