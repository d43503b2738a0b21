/*
 * Checks the main window as a whole: its starting title, pages, control values, positions and list
 * columns, that labels show plain text, the close question and what changes its wording, Chinese
 * standard buttons, the relist timer offer, growth on resize, and start-up. Message boxes go to
 * RecordingBoxes, which appends each box to a vector of ShownBox and answers with the flag it was
 * built with. A test reads the recorded text and changes the answer by installing new boxes. Tests
 * that touch the relist page first give it a FakeTimer, then wait on the page's signals before
 * acting.
 */
#include "shell/main_window.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "act/relist_jobs.hpp"
#include "shell/analysis_page.hpp"
#include "shell/qt_translations.hpp"
#include "shell/relist_page.hpp"
#include "window_fixture.hpp"

namespace delist {
namespace {

TEST_F(WindowTest, DesignState) {
    window.show();
    EXPECT_EQ(window.windowTitle(),
              QStringLiteral("下架规划 1.0 宝贝下架时间安排 避开与同行热销宝贝同时下架"));
    // These 748 by 658 are the base that TheWindowGrowsAndTheLaterPagesWithIt measures growth
    // from.
    EXPECT_EQ(window.geometry(), QRect(50, 50, 748, 658));
    // Pages of later features follow the six of the design.
    ASSERT_GE(tabs()->count(), 6);
    const QStringList pages = {QStringLiteral("直观数据"),  QStringLiteral("数据处理1"),
                               QStringLiteral("数据处理2"), QStringLiteral("数据处理3"),
                               QStringLiteral("配置"),      QStringLiteral("说明")};
    // Only the first six titles are fixed; pages added after them are not checked here.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tabs()->tabText(i), pages[i]);
    EXPECT_EQ(tabs()->currentIndex(), 0);

    auto* pages_box = child<QComboBox>(QStringLiteral("组合框1"));
    EXPECT_EQ(pages_box->currentText(), QStringLiteral("读取2页"));
    // Five entries running from two pages to six, the last being 读取6页.
    EXPECT_EQ(pages_box->count(), 5);
    EXPECT_EQ(pages_box->itemText(4), QStringLiteral("读取6页"));
    EXPECT_FALSE(pages_box->isEditable());
    EXPECT_FALSE(child<QCheckBox>(QStringLiteral("GZIP"))->isChecked());
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("相差配额"))->text(), QStringLiteral("20"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("标签7"))->text(), QStringLiteral("%  算中度危险"));
    EXPECT_TRUE(child<QLineEdit>(QStringLiteral("zedi链接编辑框"))->text().isEmpty());
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("zedi读取数据按钮"))->isEnabled());
    // The notice label starts hidden; notice_test shows that it still receives the notice text.
    EXPECT_TRUE(child<QLabel>(QStringLiteral("标签23"))->isHidden());
    EXPECT_FALSE(child<QLabel>(QStringLiteral("标签21"))->text().isEmpty());

    // Three exclusive groups of three, nothing chosen.
    for (int group = 0; group < 3; ++group) {
        // first holds the group of the first radio in each triple, so the other two must share
        // that group.
        QButtonGroup* first = nullptr;
        for (int i = 1; i <= 3; ++i) {
            // Group g holds radios 3g+1 to 3g+3, so group 1 is 单选框4, 5 and 6.
            auto* radio = child<QRadioButton>(QStringLiteral("单选框%1").arg(group * 3 + i));
            EXPECT_FALSE(radio->isChecked());
            ASSERT_NE(radio->group(), nullptr);
            if (!first) first = radio->group();
            EXPECT_EQ(radio->group(), first);
        }
        EXPECT_TRUE(first->exclusive());
        EXPECT_EQ(first->buttons().size(), 3);
    }

    auto* list = child<QTableView>(QStringLiteral("zedi数据列表框"));
    EXPECT_EQ(list->model()->rowCount(), 0);
    // This is an ASSERT so that the loop below can index all ten titles and widths.
    ASSERT_EQ(list->model()->columnCount(), 10);
    const QStringList titles = {"id",       "宝贝标题", "掌柜名称", "等级", "上架日期",
                                "下架日期", "下架时间", "价格",     "销量", "id"};
    // The second id column is in the model but has a width of 0, so it takes no space in the view.
    const std::vector<int> widths = {30, 80, 65, 50, 130, 130, 110, 60, 50, 0};
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
        EXPECT_EQ(list->horizontalHeader()->sectionSize(c), widths[static_cast<std::size_t>(c)])
            << c;
    }
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(list->showGrid());
}

// Captions, result lines and the notice carry marketplace and user text: none may be read as
// markup, so a keyword "<b>x</b>" shows as typed.
TEST_F(WindowTest, EveryLabelShowsPlainText) {
    // findChildren searches recursively, so labels on every page are covered, including pages
    // added later.
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel* label : labels) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
}

TEST_F(WindowTest, ControlsSitAtTheirDesignPlaceInsideTheTabControl) {
    window.show();
    EXPECT_EQ(tabs()->geometry(), QRect(4, 5, 740, 618));
    struct Place {
        const char16_t* name;
        QRect design;
    };
    // Each design rectangle is given in the coordinates of the tab control, not of the widget's
    // direct parent.
    const std::vector<Place> places = {
        {u"标签1", {8, 35, 148, 16}},
        {u"zedi链接编辑框", {160, 31, 284, 23}},
        {u"zedi数据列表框", {5, 61, 718, 550}},
        {u"按钮1", {488, 26, 57, 27}},
        {u"zedi分析列表框3", {13, 85, 719, 456}},
        {u"标签15", {6, 588, 710, 22}},
        {u"标签23", {188, 243, 520, 24}},
        {u"GZIP", {118, 136, 472, 16}},
        {u"标签21", {24, 176, 648, 355}},
        {u"超文本浏览框1", {5, 29, 720, 566}},
    };
    for (const Place& p : places) {
        const QString name = QString::fromUtf16(p.name);
        auto* w = window.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        // mapTo walks the widget's origin up through its parents into tab-control coordinates, so
        // how deeply a control is nested does not matter.
        EXPECT_EQ(QRect(w->mapTo(tabs(), QPoint(0, 0)), w->size()), p.design) << name.toStdString();
    }
}

TEST_F(WindowTest, CloseQuestionNoKeepsEverythingYesCloses) {
    window.show();
    window.start();
    // The window needs some state for a No answer to keep: the four sample rows and 55 colour
    // entries in each analysis list.
    window.append_rows(sample_rows());
    QSignalSpy confirmed(&window, &MainWindow::close_confirmed);

    // The fixture's boxes answer No, so close is refused after exactly one question.
    EXPECT_FALSE(window.close());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("是否关闭程序？"));
    EXPECT_EQ(shown[0].title, QStringLiteral("询问"));
    EXPECT_EQ(shown[0].icon, MessageBoxes::Icon::Question);
    EXPECT_TRUE(shown[0].yes_no);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(window.rows().size(), 4u);
    // Each of the three analysis lists still holds its 55 entries, so a refused close clears
    // nothing.
    for (int list = 0; list < 3; ++list)
        EXPECT_EQ(window.analysis_page(list).cell_colours().entries().size(), 55u);

    // The new boxes answer Yes and record into the same shown vector.
    window.set_message_boxes(std::make_unique<RecordingBoxes>(shown, true));
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(confirmed.count(), 1);
}

TEST(QtTranslations, StandardButtonsReadInChinese) {
    // The translations are loaded into the running application before the boxes are built. Only
    // the start of each caption is checked.
    ASSERT_TRUE(load_qt_translations(*QCoreApplication::instance()));
    QMessageBox box(QMessageBox::Question, QStringLiteral("询问"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")))
        << box.button(QMessageBox::Yes)->text().toStdString();
    EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));
    EXPECT_TRUE(box.button(QMessageBox::Ok)->text().startsWith(QStringLiteral("确定")));
    QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    EXPECT_TRUE(buttons.button(QDialogButtonBox::Save)->text().startsWith(QStringLiteral("保存")));
    EXPECT_TRUE(
        buttons.button(QDialogButtonBox::Cancel)->text().startsWith(QStringLiteral("取消")));
}

// A timer whose state the test sets.
class FakeTimer : public ScheduleTimer {
  public:
    // enabled_ is atomic, so state and enable can touch it without a lock.
    explicit FakeTimer(bool enabled) : enabled_(enabled) {}
    // The third field is the one that page.timer_state()->enabled reads back. The first two are
    // always true and the last is left empty.
    TimerState state() override { return {true, true, enabled_, {}}; }
    // enable always succeeds: the assignment yields true and the error text is never written.
    bool enable(QString&) override { return enabled_ = true; }

  private:
    std::atomic<bool> enabled_;
};

TEST(CloseQuestion, NamesTheNextJobWhileNoTimerRunsIt) {
    QTemporaryDir data;
    // The old value is saved so it can be restored at the end; in between, the JobStore and every
    // window use the temporary folder.
    const QByteArray kept = qgetenv("DELIST_DATA_DIR");
    qputenv("DELIST_DATA_DIR", data.path().toUtf8());
    {
        // The scope closes the store before any window reads from it.
        JobStore store(default_reads_path());
        ASSERT_TRUE(store.add("7000000000102", "t", {2026, 12, 20, 9, 0, 0}));
        // This job is added second but falls earlier (12-18 21:00), and it is the one the close
        // question must name.
        ASSERT_TRUE(store.add("7000000000101", "t", {2026, 12, 18, 21, 0, 0}));
    }
    const struct {
        bool timer_enabled;
        bool names_the_job;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        MainWindow window;
        std::vector<ShownBox> shown;
        window.set_message_boxes(std::make_unique<RecordingBoxes>(shown));
        RelistPage& page = window.relist_page();
        QSignalSpy timer_asked(&page, &RelistPage::timer_state_changed);
        QSignalSpy listed(&page, &RelistPage::jobs_refreshed);
        page.set_schedule_timer(std::make_shared<FakeTimer>(c.timer_enabled));
        page.refresh_jobs();
        ASSERT_TRUE(timer_asked.wait(10000));
        // The job list may already have arrived while the test waited for the timer, so an earlier
        // signal also counts.
        ASSERT_TRUE(listed.count() > 0 || listed.wait(10000));
        window.show();
        EXPECT_FALSE(window.close());
        ASSERT_EQ(shown.size(), 1u);
        // endsWith is used because any note about the job comes before the usual question.
        EXPECT_TRUE(shown[0].text.endsWith(QStringLiteral("是否关闭程序？")));
        EXPECT_EQ(shown[0].text.contains(QStringLiteral("2026-12-18 21:00")), c.names_the_job)
            << shown[0].text.toStdString();
        EXPECT_EQ(shown[0].text.contains(QStringLiteral("定时任务没有启用")), c.names_the_job);
    }
    // isNull tells an unset variable apart from one set to an empty value, so the environment is
    // restored exactly.
    if (kept.isNull())
        qunsetenv("DELIST_DATA_DIR");
    else
        qputenv("DELIST_DATA_DIR", kept);
}

TEST(RelistTimer, TheOfferSaysWhatItDoesAndEnablesTheTimer) {
    MainWindow window;
    std::vector<ShownBox> shown;
    // These boxes answer Yes, so clicking the offer accepts it.
    window.set_message_boxes(std::make_unique<RecordingBoxes>(shown, true));
    RelistPage& page = window.relist_page();
    QSignalSpy asked(&page, &RelistPage::timer_state_changed);
    page.set_schedule_timer(std::make_shared<FakeTimer>(false));
    // Setting the timer makes the page ask for its state. The label is read only after that first
    // answer arrives.
    ASSERT_TRUE(asked.wait(10000));
    auto* line = page.findChild<QLabel*>(QStringLiteral("relist_timer_status"));
    auto* offer = page.findChild<QPushButton*>(QStringLiteral("relist_timer_button"));
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("定时任务没有启用")));
    EXPECT_FALSE(offer->isHidden());

    offer->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].yes_no);
    EXPECT_TRUE(shown[0].text.contains(
        QStringLiteral("systemctl --user enable --now delist-schedule.timer")));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("每分钟执行一次到期的上下架任务")));
    // Enabling triggers a second state report, and the label and button follow it.
    ASSERT_TRUE(asked.wait(10000));
    EXPECT_TRUE(page.timer_state()->enabled);
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("定时任务已启用")));
    EXPECT_TRUE(offer->isHidden());
}

TEST_F(WindowTest, TheWindowGrowsAndTheLaterPagesWithIt) {
    window.show();
    window.resize(1200, 900);
    // qWait(0) processes pending events so the layouts apply the resize.
    QTest::qWait(0);
    // The tab control grows by exactly the window's growth: 1200 − 748 = 452 and 900 − 658 = 242.
    EXPECT_EQ(tabs()->size(), QSize(740 + 452, 618 + 242));
    // The designed controls stay where they were.
    auto* list = child<QWidget>(QStringLiteral("zedi数据列表框"));
    EXPECT_EQ(QRect(list->mapTo(tabs(), QPoint(0, 0)), list->size()), QRect(5, 61, 718, 550));
    auto* line = child<QWidget>(QStringLiteral("read_progress"));
    // The progress line keeps its place under the tabs: its top of 628 moves down by the same 242.
    EXPECT_EQ(line->geometry().top(), 628 + 242);
    tabs()->setCurrentWidget(&window.relist_page());
    QTest::qWait(0);
    EXPECT_GT(window.relist_page().width(), 1100);
    window.showMaximized();
    // Maximising must never let the window shrink below its design width of 748.
    EXPECT_GE(window.minimumWidth(), 748);

    // Screenshots are taken only when the variable is set; each page gets 100 ms to paint before
    // it is grabbed.
    if (qEnvironmentVariableIsSet("DELIST_SCREENSHOT_DIR")) {
        window.showNormal();
        window.resize(1100, 780);
        window.append_rows(sample_rows());
        window.analysis_page(0).run_view(GridView::Level);
        for (int page = 0; page < tabs()->count(); ++page) {
            tabs()->setCurrentIndex(page);
            QTest::qWait(100);
            window.grab().save(qEnvironmentVariable("DELIST_SCREENSHOT_DIR") +
                               QStringLiteral("/window_page_%1.png").arg(page));
        }
    }
}

TEST_F(WindowTest, StartUpSelectsTheFirstPageAndDecoratesTheFolder) {
    window.show();
    // Moving to page 3 first makes start's return to page 0 observable.
    tabs()->setCurrentIndex(3);
    window.start();
    EXPECT_EQ(tabs()->currentIndex(), 0);
    // data and run are the fixture's temporary folders.
    EXPECT_TRUE(QFile::exists(data.path() + "/tovik/vosk/mh.bmp"));
    EXPECT_TRUE(QFile::exists(run.path() + "/desktop.ini"));
    // The notice server is unreachable: nothing is shown.
    QSignalSpy handled(&window, &MainWindow::notice_handled);
    // notice_handled is emitted even when the fetch fails; the wait is bounded at 10 seconds.
    ASSERT_TRUE(handled.wait(10000));
    EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace delist
