#include "shell/main_window.hpp"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>

#include "shell/analysis_page.hpp"
#include "window_fixture.hpp"

namespace delist {
namespace {

TEST_F(WindowTest, DesignState) {
    window.show();
    EXPECT_EQ(window.windowTitle(),
              QStringLiteral("下架规划 1.0 宝贝下架时间安排 避开与同行热销宝贝同时下架"));
    EXPECT_EQ(window.geometry(), QRect(50, 50, 748, 658));
    // Pages of later features follow the six of the design.
    ASSERT_GE(tabs()->count(), 6);
    const QStringList pages = {QStringLiteral("直观数据"),  QStringLiteral("数据处理1"),
                               QStringLiteral("数据处理2"), QStringLiteral("数据处理3"),
                               QStringLiteral("配置"),      QStringLiteral("说明")};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tabs()->tabText(i), pages[i]);
    EXPECT_EQ(tabs()->currentIndex(), 0);

    auto* pages_box = child<QComboBox>(QStringLiteral("组合框1"));
    EXPECT_EQ(pages_box->currentText(), QStringLiteral("读取2页"));
    EXPECT_EQ(pages_box->count(), 5);
    EXPECT_EQ(pages_box->itemText(4), QStringLiteral("读取6页"));
    EXPECT_FALSE(pages_box->isEditable());
    EXPECT_FALSE(child<QCheckBox>(QStringLiteral("GZIP"))->isChecked());
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("相差配额"))->text(), QStringLiteral("20"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("标签7"))->text(), QStringLiteral("%  算中度危险"));
    EXPECT_TRUE(child<QLineEdit>(QStringLiteral("zedi链接编辑框"))->text().isEmpty());
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("zedi读取数据按钮"))->isEnabled());
    EXPECT_TRUE(child<QLabel>(QStringLiteral("标签23"))->isHidden());
    EXPECT_FALSE(child<QLabel>(QStringLiteral("标签21"))->text().isEmpty());

    // Three exclusive groups of three, nothing chosen.
    for (int group = 0; group < 3; ++group) {
        QButtonGroup* first = nullptr;
        for (int i = 1; i <= 3; ++i) {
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
    ASSERT_EQ(list->model()->columnCount(), 10);
    const QStringList titles = {"id",       "宝贝标题", "掌柜名称", "等级", "上架日期",
                                "下架日期", "下架时间", "价格",     "销量", "id"};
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
        EXPECT_EQ(QRect(w->mapTo(tabs(), QPoint(0, 0)), w->size()), p.design) << name.toStdString();
    }
}

TEST_F(WindowTest, CloseQuestionNoKeepsEverythingYesCloses) {
    window.show();
    window.start();
    window.append_rows(sample_rows());
    QSignalSpy confirmed(&window, &MainWindow::close_confirmed);

    EXPECT_FALSE(window.close());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("是否关闭程序？"));
    EXPECT_EQ(shown[0].title, QStringLiteral("询问"));
    EXPECT_EQ(shown[0].icon, MessageBoxes::Icon::Question);
    EXPECT_TRUE(shown[0].yes_no);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(window.rows().size(), 4u);
    for (int list = 0; list < 3; ++list)
        EXPECT_EQ(window.analysis_page(list).cell_colours().entries().size(), 55u);

    window.set_message_boxes(std::make_unique<RecordingBoxes>(shown, true));
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(confirmed.count(), 1);
}

TEST_F(WindowTest, StartUpSelectsTheFirstPageAndDecoratesTheFolder) {
    window.show();
    tabs()->setCurrentIndex(3);
    window.start();
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_TRUE(QFile::exists(data.path() + "/tovik/vosk/mh.bmp"));
    EXPECT_TRUE(QFile::exists(run.path() + "/desktop.ini"));
    // The notice server is unreachable: nothing is shown.
    QSignalSpy handled(&window, &MainWindow::notice_handled);
    ASSERT_TRUE(handled.wait(10000));
    EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace delist
