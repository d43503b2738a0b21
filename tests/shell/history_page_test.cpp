/*
 * Tests the history page, which saves completed keyword reads to an SQLite file, lists them newest
 * first, and loads, compares, exports and deletes them through its buttons. HistoryPageTest builds
 * a page over its own database in a temporary folder. It records message boxes instead of showing
 * them and answers the exporter's path question with export_path. Database work is asynchronous,
 * so save waits for read_saved and settle polls busy() before any list is read. The last two tests
 * use the full window fixture to check that completed reads reach the history and that exports
 * write files.
 */
#include "shell/history_page.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "recording_boxes.hpp"
#include "shell/file_exporter.hpp"
#include "shell/page_context.hpp"
#include "shell/recommend_page.hpp"
#include "shell/search_page.hpp"
#include "store/rank_samples.hpp"
#include "store/recommendation_table.hpp"
#include "store/store_location.hpp"
#include "store/watches.hpp"
#include "window_fixture.hpp"

namespace delist {
namespace {

// Returns the first n bytes, or an empty array if the file cannot be opened, so a missing export
// fails the comparison instead of crashing.
QByteArray file_head(const QString& path, int n) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(n) : QByteArray();
}

// Builds a two-page read on the given June 2026 day that runs from 9:00 to 9:01, with every count
// equal to the row count; the list shows the end time, so day 8 appears as 2026-06-08 09:01:00.
CompletedRead completed(const QString& entry, int day, const ItemRows& rows) {
    CompletedRead read;
    read.entry = to_text(entry);
    read.caption = to_text(QStringLiteral("搜索关键词为: ") + entry);
    read.page_count = 2;
    read.started = {2026, 6, day, 9, 0, 0};
    read.ended = {2026, 6, day, 9, 1, 0};
    read.outcome.pages_answered = 2;
    read.outcome.ids_collected = static_cast<int>(rows.size());
    read.outcome.rows_added = static_cast<int>(rows.size());
    read.rows = rows;
    return read;
}

// A page over a database of its own, its message boxes recorded and its exports to a folder.
class HistoryPageTest : public ::testing::Test {
  protected:
    HistoryPageTest() {
        // The context takes ownership of the recording boxes, and boxes keeps a raw pointer so
        // tests can set the choice and read the choices last offered.
        auto recording = std::make_unique<RecordingBoxes>(shown, true);
        boxes = recording.get();
        context.set_message_boxes(std::move(recording));
        // Each path question is recorded in suggested_ and answered with whatever export_path
        // holds at that moment.
        exporter.set_path_asker([this](const QString& suggested) {
            suggested_.push_back(suggested);
            return export_path;
        });
    }

    template <typename W>
    W* child(const QString& name) {
        W* w = page->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // Waits up to ten seconds for read_saved, requires a nonzero id, then settles so the list
    // reflects the save.
    void save(const CompletedRead& read) {
        QSignalSpy saved(page.get(), &HistoryPage::read_saved);
        page->save_read(read);
        ASSERT_TRUE(saved.wait(10000));
        ASSERT_NE(saved.at(0).at(0).value<ReadId>(), 0);
        settle();
    }
    // Waits until the page's database work has ended.
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page->busy(); }, 10000));
    }
    void click(const char* button) {
        child<QPushButton>(QString::fromLatin1(button))->click();
        settle();
    }
    QTableWidget* reads() { return child<QTableWidget>(QStringLiteral("saved_reads_list")); }
    // Replaces the selection with whole rows; an empty list leaves nothing selected.
    void select(std::initializer_list<int> rows) {
        reads()->clearSelection();
        for (int row : rows)
            reads()->selectionModel()->select(
                reads()->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Gives empty text for a missing cell, so a short table fails comparisons instead of
    // dereferencing null.
    QString text(QTableWidget* list, int row, int column) {
        return list->item(row, column) ? list->item(row, column)->text() : QString();
    }

    // Member order matters: dir, context and exporter are built before page, which is created over
    // reads.sqlite inside dir.
    QTemporaryDir dir;
    PageContext context;
    FileExporter exporter{context};
    std::vector<ShownBox> shown;
    RecordingBoxes* boxes = nullptr;
    std::vector<QString> suggested_;
    QString export_path;
    std::unique_ptr<HistoryPage> page = std::make_unique<HistoryPage>(
        context, exporter, dir.filePath("reads.sqlite").toStdString());
};

TEST_F(HistoryPageTest, ReadsAreSavedListedLoadedComparedExportedAndDeleted) {
    // week2 differs from week1 in exactly three items: 1003 is removed, 1002 gets a later delist
    // time and sales of 150, and 1005 is added.
    const ItemRows week1 = sample_rows();
    ItemRows week2 = sample_rows();
    week2.erase(week2.begin() + 2);                                         // 1003 gone
    week2[1].delist_time = to_text(QStringLiteral("2026-06-09 05:00:00"));  // 1002 moved
    week2[1].sales = to_text(QStringLiteral("150"));
    week2.push_back(item(QStringLiteral("新款"), QStringLiteral("新店"), QStringLiteral("一钻"),
                         QStringLiteral("2026-06-10 08:00:00"), QStringLiteral("5.00"),
                         QStringLiteral("7"), QStringLiteral("1005")));  // 1005 new
    save(completed(QStringLiteral("手机壳"), 1, week1));
    save(completed(QStringLiteral("手机壳"), 8, week2));

    // Both reads hold four rows, because week2 drops one item and adds one.
    ASSERT_EQ(reads()->rowCount(), 2);
    EXPECT_EQ(text(reads(), 0, 0), QStringLiteral("2026-06-08 09:01:00"));  // newest first
    EXPECT_EQ(text(reads(), 0, 1), QStringLiteral("手机壳"));
    EXPECT_EQ(text(reads(), 0, 2), QStringLiteral("4"));
    EXPECT_EQ(text(reads(), 1, 2), QStringLiteral("4"));
    EXPECT_EQ(text(reads(), 1, 3), QStringLiteral("0"));

    // "载入" into an empty list asks nothing; into a list with rows it asks whether to replace
    // them or add after them (numbered after what the list holds, as a read's rows are).
    select({1});
    click("load_button");
    EXPECT_TRUE(shown.empty());
    // The older read is loaded whole, and latest_read takes its entry and its end time.
    ASSERT_EQ(context.rows().rows().size(), 4u);
    EXPECT_EQ(context.latest_read().entry, to_text(QStringLiteral("手机壳")));
    EXPECT_EQ(context.latest_read().read_at, (DateTime{2026, 6, 1, 9, 1, 0}));
    // Each answer gives the choice index among 替换, 添加 and 取消, the rows expected afterwards and the
    // last row number. Cancel keeps the single row, replace leaves the read's four, and add puts
    // four after the existing one, so the last is numbered 5.
    const struct {
        int choice;
        std::size_t rows;
        const char* last_row_no;
    } answers[] = {{2, 1, "1"}, {0, 4, "4"}, {1, 5, "5"}};
    for (const auto& answer : answers) {
        // The list is reset to a single row before each answer, so the question must say 已有 1 行.
        context.rows().clear();
        context.rows().append({sample_rows().front()});
        shown.clear();
        boxes->choice = answer.choice;
        select({1});
        click("load_button");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].text.contains(QStringLiteral("已有 1 行")));
        EXPECT_EQ(boxes->last_choices, (QStringList{QStringLiteral("替换"), QStringLiteral("添加"),
                                                    QStringLiteral("取消")}));
        ASSERT_EQ(context.rows().rows().size(), answer.rows) << answer.choice;
        EXPECT_EQ(context.rows().rows().back().row_no, answer.last_row_no);
        // When the read's rows are present they are the last four, so the first of them sits at
        // index rows minus 4.
        if (answer.rows > 1) {
            EXPECT_EQ(context.rows().rows()[answer.rows - 4].item_id, week1[0].item_id);
        }
    }
    // Loading also takes the search caption stored with the read.
    EXPECT_EQ(to_qstring(context.search_caption()), QStringLiteral("搜索关键词为: 手机壳"));
    shown.clear();

    // "对比" takes the older read first, whichever order the selection has.
    select({0, 1});
    click("compare_button");
    auto* comparison = child<QTableWidget>(QStringLiteral("comparison_list"));
    // Only changed items are listed, in this order: one moved slot, one new item and one that is
    // gone.
    ASSERT_EQ(comparison->rowCount(), 3);
    EXPECT_EQ(text(comparison, 0, 0), QStringLiteral("换了时段"));
    EXPECT_EQ(text(comparison, 0, 1), QStringLiteral("1002"));
    // The old and new delist times of 1002 are shown side by side.
    EXPECT_EQ(text(comparison, 0, 3), QStringLiteral("2026-06-01 00:59:59"));
    EXPECT_EQ(text(comparison, 0, 4), QStringLiteral("2026-06-09 05:00:00"));
    EXPECT_EQ(text(comparison, 0, 7), QStringLiteral("30"));
    EXPECT_EQ(text(comparison, 1, 0), QStringLiteral("新出现"));
    EXPECT_EQ(text(comparison, 1, 1), QStringLiteral("1005"));
    EXPECT_EQ(text(comparison, 2, 0), QStringLiteral("已消失"));
    EXPECT_EQ(text(comparison, 2, 1), QStringLiteral("1003"));

    export_path = dir.filePath("compare.csv");
    // The button is clicked without settle, so the CSV must already exist when the click returns;
    // read_csv reads it back to check the header and a cell.
    child<QPushButton>(QStringLiteral("export_comparison_button"))->click();
    std::ifstream csv(export_path.toStdString(), std::ios::binary);
    const Table back = read_csv(csv);
    ASSERT_EQ(back.rows.size(), 3u);
    EXPECT_EQ(back.columns[0], QStringLiteral("变化").toStdString());
    EXPECT_EQ(back.rows[0][7].text, "30");

    export_path = dir.filePath("week.xlsx");
    select({1});
    // Exporting a read suggests an .xlsx name, and an xlsx file is a zip archive whose first bytes
    // are PK.
    click("export_button");
    EXPECT_EQ(file_head(export_path, 2), QByteArray("PK"));
    EXPECT_TRUE(suggested_.back().endsWith(QStringLiteral(".xlsx")));

    // "删除" asks first (the recorded boxes answer Yes).
    select({0});
    click("delete_button");
    // The last box shown must be a yes/no question; the newer read is gone and the older one
    // remains.
    EXPECT_TRUE(shown.back().yes_no);
    ASSERT_EQ(reads()->rowCount(), 1);
    EXPECT_EQ(text(reads(), 0, 0), QStringLiteral("2026-06-01 09:01:00"));

    // A read another program saved shows when the page is shown again.
    SavedRead other;
    other.entry = to_text(QStringLiteral("命令行"));
    other.ended_at = {2026, 6, 20, 8, 0, 0};
    // A separate ReadStore writing to the same file acts as the other program; hiding and showing
    // the page makes it read the file again, and the 2026-06-20 read lands on top.
    ASSERT_TRUE(ReadStore(dir.filePath("reads.sqlite").toStdString()).save(other));
    page->hide();
    page->show();
    settle();
    ASSERT_EQ(reads()->rowCount(), 2);
    EXPECT_EQ(text(reads(), 0, 1), QStringLiteral("命令行"));
}

TEST_F(HistoryPageTest, TheSelectionStaysOnItsReadsWhenANewerReadComesIn) {
    // The selection must follow the reads, not the row indexes, because a newer read inserted at
    // the top moves both selected rows down by one.
    save(completed(QStringLiteral("手机壳"), 1, sample_rows()));
    save(completed(QStringLiteral("手机壳"), 8, sample_rows()));
    select({0, 1});
    // Row 1 holds the older read and row 0 the newer, identified here by their end times.
    const QString first = text(reads(), 1, 0);
    const QString second = text(reads(), 0, 0);
    // A watch's read lands on top of the list.
    save(completed(QStringLiteral("连衣裙"), 15, sample_rows()));
    ASSERT_EQ(reads()->rowCount(), 3);
    QStringList selected;
    for (const QModelIndex& index : reads()->selectionModel()->selectedRows())
        selected << text(reads(), index.row(), 0);
    // Sorted because the order of selectedRows is not fixed.
    selected.sort();
    EXPECT_EQ(selected, (QStringList{first, second}));
}

// The watches that read ranks are listed with their interval, own items, latest rank read and
// the count kept of their keyword; a watch without a rank interval is not.
TEST_F(HistoryPageTest, RankWatchesAreListedWithTheirSamples) {
    const std::filesystem::path path = dir.filePath("reads.sqlite").toStdString();
    {
        WatchStore watches(path);
        Watch plain;
        plain.entry = to_text(QStringLiteral("手机壳"));
        ASSERT_TRUE(watches.add(plain)) << watches.error();
        Watch ranked;
        ranked.entry = to_text(QStringLiteral("连衣裙"));
        ranked.rank_every_hours = 3;
        ranked.own_ids = {"7000000000101", "7000000000102"};
        ASSERT_TRUE(watches.add(ranked)) << watches.error();
        RankStore ranks(path);
        RankRead read;
        read.keyword = ranked.entry;
        read.pages = read.pages_read = 2;
        read.places = {{"7000000000101", 5, 1, 5}};
        // Two samples of 连衣裙, three hours apart, give a latest time of 11:00 and a count of 2; the
        // 12:00 sample belongs to 手机壳, which has no rank interval and so is not listed.
        ASSERT_TRUE(ranks.save(read, DateTime{2026, 12, 10, 8, 0, 0})) << ranks.error();
        ASSERT_TRUE(ranks.save(read, DateTime{2026, 12, 10, 11, 0, 0})) << ranks.error();
        RankRead other = read;
        other.keyword = plain.entry;
        ASSERT_TRUE(ranks.save(other, DateTime{2026, 12, 10, 12, 0, 0})) << ranks.error();
    }
    page->refresh();
    settle();
    auto* list = child<QTableWidget>(QStringLiteral("rank_watches_list"));
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(text(list, 0, 0), QStringLiteral("连衣裙"));
    EXPECT_EQ(text(list, 0, 1), QStringLiteral("每 3 小时"));
    EXPECT_EQ(text(list, 0, 2), QStringLiteral("7000000000101 7000000000102"));
    EXPECT_EQ(text(list, 0, 3), QStringLiteral("2026-12-10 11:00"));
    EXPECT_EQ(text(list, 0, 4), QStringLiteral("2"));
    // Only when DELIST_SCREENSHOT_DIR is set is a 900 by 600 grab of the page saved there.
    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        page->resize(900, 600);
        page->show();
        QTest::qWait(50);
        page->grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                          QStringLiteral("/history_page.png"));
    }
}

TEST_F(HistoryPageTest, SavingOffAndWrongSelectionsKeepTheHistoryAsItIs) {
    save(completed(QStringLiteral("手机壳"), 1, sample_rows()));
    save(completed(QStringLiteral("连衣裙"), 2, sample_rows()));

    // Load needs exactly one selected read, and compare needs two reads of the same keyword; the
    // two saved reads have different keywords, so every case must show its message and leave the
    // data list empty.
    struct Case {
        std::initializer_list<int> rows;
        const char* button;
        QString message;
    };
    const Case cases[] = {
        {{}, "load_button", QStringLiteral("请选择一条历史记录")},
        {{0, 1}, "load_button", QStringLiteral("请选择一条历史记录")},
        {{0}, "compare_button", QStringLiteral("请选择同一关键词的两条历史记录")},
        {{0, 1}, "compare_button", QStringLiteral("只能对比同一关键词的两次读取")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        select(c.rows);
        click(c.button);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().text, c.message);
        shown.clear();
    }
    EXPECT_TRUE(context.rows().rows().empty());

    // With save_reads_box unchecked, save_read must not emit read_saved within 300 ms, and the
    // list keeps its two rows.
    child<QCheckBox>(QStringLiteral("save_reads_box"))->setChecked(false);
    QSignalSpy saved(page.get(), &HistoryPage::read_saved);
    page->save_read(completed(QStringLiteral("手机壳"), 3, sample_rows()));
    EXPECT_FALSE(saved.wait(300));
    EXPECT_EQ(reads()->rowCount(), 2);
}

TEST_F(HistoryPageTest, ADamagedDatabaseIsToldAndTheWindowWorksOn) {
    const QString path = dir.filePath("damaged.sqlite");
    { std::ofstream(path.toStdString()) << std::string(4096, 'x'); }
    page = std::make_unique<HistoryPage>(context, exporter, path.toStdString());
    settle();
    auto* box = child<QCheckBox>(QStringLiteral("save_reads_box"));
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(box->isEnabled());
    // Said in Chinese with what to do; the database's own English stays out of the line.
    const QString status = child<QLabel>(QStringLiteral("history_status"))->text();
    EXPECT_TRUE(status.startsWith(QStringLiteral("历史记录不可用"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("数据文件夹可以写入"))) << status.toStdString();
    EXPECT_FALSE(status.contains(QStringLiteral("not a database"))) << status.toStdString();
    QSignalSpy saved(page.get(), &HistoryPage::read_saved);
    page->save_read(completed(QStringLiteral("手机壳"), 1, sample_rows()));
    EXPECT_FALSE(saved.wait(300));
    // The file's bytes must be left exactly as they were.
    EXPECT_EQ(file_head(path, 4096), QByteArray(4096, 'x'));
}

TEST_F(HistoryPageTest, ADatabaseHeldByAnotherProgramMakesThePageBusyNotTheWindow) {
    settle();
    // A file of the first schema must be brought up to date, which waits for the write lock that
    // another program holds.
    const QString path = dir.filePath("held.sqlite");
    // A raw connection creates the older schema with user_version 1 and leaves BEGIN EXCLUSIVE
    // open until the COMMIT below, so the page cannot write to the file until then.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TABLE reads (id INTEGER PRIMARY KEY, entry TEXT NOT NULL, "
                           "caption TEXT NOT NULL, page_count INTEGER NOT NULL, gzip INTEGER NOT "
                           "NULL, started_at TEXT NOT NULL, ended_at TEXT NOT NULL); "
                           "CREATE TABLE read_rows (read_id INTEGER NOT NULL, position INTEGER NOT "
                           "NULL, row_no TEXT NOT NULL, title TEXT NOT NULL, nick TEXT NOT NULL, "
                           "level TEXT NOT NULL, list_time TEXT NOT NULL, delist_time TEXT NOT "
                           "NULL, time_left TEXT NOT NULL, price TEXT NOT NULL, sales TEXT NOT "
                           "NULL, item_id TEXT NOT NULL, PRIMARY KEY (read_id, position)); "
                           "INSERT INTO reads VALUES (1, 'held', 'held', 2, 0, "
                           "'2026-06-01 09:00:00', '2026-06-01 09:01:00'); "
                           "PRAGMA user_version = 1; BEGIN EXCLUSIVE;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    QElapsedTimer timer;
    timer.start();
    page = std::make_unique<HistoryPage>(context, exporter, path.toStdString());
    page->show();
    QTest::qWait(300);
    // The old page opened the database in its constructor and waited out the busy time-out.
    EXPECT_LT(timer.elapsed(), kBusyTimeoutMs);
    EXPECT_TRUE(page->busy());
    EXPECT_TRUE(child<QLabel>(QStringLiteral("history_busy"))->isVisible());
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("load_button"))->isEnabled());

    // Releasing the lock lets the upgrade finish, and the one read already in the file is then
    // listed.
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    settle();
    EXPECT_FALSE(child<QLabel>(QStringLiteral("history_busy"))->isVisible());
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("load_button"))->isEnabled());
    ASSERT_EQ(reads()->rowCount(), 1);
    EXPECT_EQ(text(reads(), 0, 1), QStringLiteral("held"));
}

// The window saves every completed read and Ctrl+E writes the data list and the grids.
TEST_F(WindowTest, CompletedReadsAreSavedAndCtrlEExportsTheLists) {
    // The eighth page, after the six of the design and "下架建议".
    EXPECT_EQ(tabs()->indexOf(&window.history_page()), 7);
    EXPECT_EQ(tabs()->tabText(7), QStringLiteral("历史"));
    // The window saves into the default store, not a temporary one, so the entry carries the
    // process id and the read is removed after it has been checked.
    const QString entry = QStringLiteral("窗口测试 %1").arg(QCoreApplication::applicationPid());
    QSignalSpy saved(&window.history_page(), &HistoryPage::read_saved);
    // Emitting the search page's read_completed is what makes the history page save the read.
    emit window.search_page().read_completed(completed(entry, 1, sample_rows()));
    ASSERT_TRUE(saved.wait(10000));
    const ReadId id = saved.at(0).at(0).value<ReadId>();
    ASSERT_NE(id, 0);
    ReadStore store;
    EXPECT_EQ(to_qstring(store.load(id)->entry), entry);
    store.remove(id);

    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // append_rows and run_analysis_menu fill the data list and an analysis grid before the
    // exports.
    window.append_rows(sample_rows());
    window.run_analysis_menu(0);
    shown.clear();
    QTemporaryDir out;
    QString target;
    // Every path question is answered with target, which each case sets.
    window.exporter().set_path_asker([&target](const QString&) { return target; });
    struct Case {
        QString list;
        QString file;
        QByteArray head;
    };
    const Case cases[] = {
        {QStringLiteral("zedi数据列表框"), QStringLiteral("rows.csv"), QByteArray("\xEF\xBB\xBF")},
        {QStringLiteral("zedi分析列表框1"), QStringLiteral("grid.xlsx"), QByteArray("PK")},
        {QStringLiteral("zedi分析列表框3"), QStringLiteral("grid3.csv"),
         QByteArray("\xEF\xBB\xBF")},
    };
    // Each case switches to the tab that holds its view, focuses the view and presses Ctrl+E; the
    // file's extension chooses the format, which is checked by the file's leading bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        target = out.filePath(c.file);
        auto* view = child<QTableView>(c.list);
        window.findChild<QTabWidget*>()->setCurrentWidget(view->parentWidget());
        view->setFocus();
        QTest::keyClick(view, Qt::Key_E, Qt::ControlModifier);
        EXPECT_EQ(file_head(target, c.head.size()), c.head);
    }
    // No box may appear during any of these exports.
    EXPECT_TRUE(shown.empty());
}

TEST_F(WindowTest, TheRankingGoesToAFileAsDelistCliWritesItUnderChineseTitles) {
    // Generates the ranking with own sales of 50, exports it to CSV and checks the result against
    // the list. It must have the same number of rows as the list and as many columns as
    // slot_columns. Its titles run from 排名 to the last and contain no underscores, and columns 0,
    // 1 and 3 must match the list's text.
    window.append_rows(sample_rows());
    child<QLineEdit>(QStringLiteral("recommend_own_sales"))->setText(QStringLiteral("50"));
    QSignalSpy generated(&window.recommend_page(), &RecommendPage::generated);
    child<QPushButton>(QStringLiteral("recommend_button"))->click();
    // generated may already have fired during the click, so its count is checked before any wait.
    ASSERT_TRUE(generated.count() > 0 || generated.wait(10000));

    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("ranking.csv"));
    window.exporter().set_path_asker([&target](const QString&) { return target; });
    child<QPushButton>(QStringLiteral("recommend_export_button"))->click();
    std::ifstream csv(target.toStdString(), std::ios::binary);
    const Table back = read_csv(csv);
    const QAbstractItemModel* shown = child<QTableView>(QStringLiteral("recommend_list"))->model();
    ASSERT_GT(shown->rowCount(), 0);
    ASSERT_EQ(back.rows.size(), static_cast<std::size_t>(shown->rowCount()));
    ASSERT_EQ(back.columns.size(), slot_columns().size());
    EXPECT_EQ(back.columns.front(), "排名");
    EXPECT_EQ(back.columns.back(), "重新上架时间 (北京时间)");
    for (const std::string& title : back.columns)
        EXPECT_TRUE(std::none_of(title.begin(), title.end(), [](char c) { return c == '_'; }))
            << title;
    // Every slot as the list shows it: its rank, date and hour.
    for (int r = 0; r < shown->rowCount(); ++r) {
        const auto& cells = back.rows[static_cast<std::size_t>(r)];
        for (const int column : {0, 1, 3})
            EXPECT_EQ(cells[static_cast<std::size_t>(column)].text,
                      shown->index(r, column).data().toString().toStdString())
                << r << " " << column;
    }
}

}  // namespace
}  // namespace delist
