/*
 * Builds one of the three alike analysis pages from its row in the design table, placing each
 * control through the tabs and handing all grid reads and writes to the page's GridModel. The view
 * radios and the menu fill go through run_view, which reads the shared data list and the time from
 * the context and uses the context's fill flag so only one fill runs across all pages. The precise
 * analysis checks the link, runs the own-item lookup on the context's background runner, and
 * finish_precise_analysis then writes the result lines, the failure line and the danger marks, and
 * re-enables the button.
 */
#include "shell/analysis_page.hpp"

#include <QButtonGroup>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "analysis/distribution.hpp"
#include "analysis/precise.hpp"
#include "analysis/recommend.hpp"
#include "shell/design_controls.hpp"
#include "shell/design_tabs.hpp"
#include "shell/failure_text.hpp"
#include "shell/file_exporter.hpp"
#include "shell/grid_model.hpp"
#include "shell/page_context.hpp"
#include "shell/qt_text.hpp"
#include "shell/settings_page.hpp"

namespace delist {

namespace {

// Black text on white: the model's plain colours for cells that have no colour of their own.
constexpr ColourValue kListText = colour_value(0, 0, 0);
constexpr ColourValue kListBackground = colour_value(255, 255, 255);

// Per page: own-item label, link box, analysis button, clear button, view label, three radios,
// the analysis list, two result lines and the caption line.
struct AnalysisPageDesign {
    const char16_t* own_label;
    QRect own_label_rect;
    const char16_t* link;
    QRect link_rect;
    const char16_t* analyse;
    QRect analyse_rect;
    const char16_t* clear;
    QRect clear_rect;
    const char16_t* view_label;
    QRect view_label_rect;
    std::array<const char16_t*, 3> radios;
    std::array<QRect, 3> radio_rects;
    const char16_t* list;
    QRect list_rect;
    std::array<const char16_t*, 3> lines;
    std::array<QRect, 3> line_rects;
    int first_column_width;
    int seventh_column_width;
};

// Indexed by the page number 0..2. The strings are the object names the controls get, the
// rectangles their places in the tab, and the last two numbers the widths of the first and seventh
// columns.
const std::array<AnalysisPageDesign, AnalysisPage::kPages> kDesigns = {{
    {u"标签8",
     {12, 37, 112, 14},
     u"自己销量",
     {116, 32, 400, 24},
     u"按钮3",
     {520, 30, 57, 27},
     u"按钮4",
     {585, 30, 57, 27},
     u"标签19",
     {57, 63, 52, 16},
     {u"单选框1", u"单选框2", u"单选框3"},
     {QRect(130, 63, 52, 16), QRect(184, 63, 52, 16), QRect(239, 63, 52, 16)},
     u"zedi分析列表框1",
     {12, 85, 720, 456},
     {u"标签10", u"标签11", u"标签2"},
     {QRect(10, 545, 702, 22), QRect(10, 568, 702, 22), QRect(10, 591, 702, 22)},
     100,
     70},
    {u"标签16",
     {20, 34, 96, 18},
     u"自己销量1",
     {123, 29, 360, 24},
     u"按钮1",
     {488, 26, 57, 27},
     u"按钮2",
     {555, 26, 57, 27},
     u"标签20",
     {58, 58, 56, 16},
     {u"单选框4", u"单选框5", u"单选框6"},
     {QRect(130, 55, 48, 24), QRect(180, 55, 48, 24), QRect(228, 55, 48, 24)},
     u"zedi分析列表框2",
     {12, 83, 720, 460},
     {u"标签3", u"标签4", u"标签9"},
     {QRect(22, 546, 686, 22), QRect(22, 569, 686, 22), QRect(22, 592, 686, 22)},
     90,
     80},
    {u"标签17",
     {12, 36, 104, 15},
     u"自己销量2",
     {116, 32, 400, 24},
     u"按钮5",
     {524, 30, 57, 27},
     u"按钮6",
     {593, 30, 57, 27},
     u"标签18",
     {54, 62, 56, 16},
     {u"单选框7", u"单选框8", u"单选框9"},
     {QRect(124, 59, 48, 24), QRect(172, 59, 48, 24), QRect(220, 59, 48, 24)},
     u"zedi分析列表框3",
     {13, 85, 719, 456},
     {u"标签12", u"标签14", u"标签15"},
     {QRect(6, 542, 710, 22), QRect(7, 565, 709, 22), QRect(6, 588, 710, 22)},
     90,
     80},
}};

// The table keeps UTF-16 literals so the Chinese object names need no conversion at compile time.
QString qs(const char16_t* text) {
    return QString::fromUtf16(text);
}

}  // namespace

AnalysisPage::AnalysisPage(int list, DesignTabs& tabs, PageContext& context,
                           const SettingsPage& settings, FileExporter& exporter)
    : context_(context), settings_(settings) {
    // std::array::at throws std::out_of_range for a list outside 0..2, so a wrong page number
    // fails here before any widget is made.
    const AnalysisPageDesign& d = kDesigns.at(static_cast<std::size_t>(list));
    model_ = new GridModel(kListText, kListBackground, this);

    tabs.place(this, design_label(qs(d.own_label), QStringLiteral("自己的宝贝链接:")),
               d.own_label_rect);
    own_link_ = design_edit(qs(d.link));
    tabs.place(this, own_link_, d.link_rect);
    analyse_button_ = design_button(qs(d.analyse), QStringLiteral("精准分析"));
    tabs.place(this, analyse_button_, d.analyse_rect);
    connect(analyse_button_, &QPushButton::clicked, this, &AnalysisPage::start_precise_analysis);
    auto* clear = design_button(qs(d.clear), QStringLiteral("清空"));
    tabs.place(this, clear, d.clear_rect);
    connect(clear, &QPushButton::clicked, this, &AnalysisPage::reset_analysis_list);
    tabs.place(this, design_label(qs(d.view_label), QStringLiteral("查看方式:")),
               d.view_label_rect);

    // Exclusive, so only one view radio shows as chosen, while each click still runs its fill,
    // even a click on the radio already chosen.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    const std::array<QString, 3> radio_texts = {QStringLiteral("销量"), QStringLiteral("等级"),
                                                QStringLiteral("价格")};
    const std::array<GridView, 3> views = {GridView::Sales, GridView::Level, GridView::Price};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* radio = named(new QRadioButton(radio_texts[i]), qs(d.radios[i]));
        group->addButton(radio);
        tabs.place(this, radio, d.radio_rects[i]);
        // The view is captured by value per radio, so each radio keeps its own view after the loop
        // ends.
        connect(radio, &QRadioButton::clicked, this, [this, view = views[i]] { run_view(view); });
    }

    auto* view = named(new QTableView, qs(d.list));
    view->setModel(model_);
    // The exporter is captured by reference and must outlive the page. The file name follows the
    // page number: list 0 gives 数据处理1.xlsx.
    FileExporter::add_shortcut(view, [this, list, &exporter] {
        exporter.export_grid(grid(), QStringLiteral("数据处理%1.xlsx").arg(list + 1));
    });
    set_report_look(view);
    view->setIconSize(QSize(16, 16));
    // Both scroll bars are off because the row height below is chosen so every row fits without
    // scrolling.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // All 25 rows and the header fit in the list's height.
    constexpr int kHeaderHeight = 20;
    view->horizontalHeader()->setFixedHeight(kHeaderHeight);
    // Integer division of what is left after the header and both frame edges. For page 0 with a
    // 1-pixel frame and 25 rows: (456 − 20 − 2) / 25 = 17, and the 9 leftover pixels stay blank
    // below the last row.
    const int row_height =
        (d.list_rect.height() - kHeaderHeight - 2 * view->frameWidth()) / Grid::kRows;
    view->verticalHeader()->setMinimumSectionSize(row_height);
    view->verticalHeader()->setDefaultSectionSize(row_height);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Only the first and seventh widths differ between pages; the other columns have the same
    // widths on every page.
    const std::array<int, Grid::kColumns> widths = {d.first_column_width,   70, 80, 80, 80, 80, 80,
                                                    d.seventh_column_width, 70};
    for (int c = 0; c < Grid::kColumns; ++c) {
        view->horizontalHeader()->resizeSection(c, widths[static_cast<std::size_t>(c)]);
    }
    tabs.place(this, view, d.list_rect);

    // Beside the view choice: why the result lines are empty, when they are.
    const int failure_x = d.radio_rects[2].right() + 12;
    failure_line_ =
        named(new QLabel, QStringLiteral("precise_failure") + QString::number(list + 1));
    // Plain text, so failure words holding markup characters are shown as they are.
    failure_line_->setTextFormat(Qt::PlainText);
    failure_line_->setStyleSheet(QStringLiteral("color: #c00000;"));
    tabs.place(this, failure_line_,
               {failure_x, d.radio_rects[2].y(), d.list_rect.right() - failure_x, 16});

    // The first two design lines take the precise results; the third is the caption line that
    // run_menu_fill writes.
    for (std::size_t i = 0; i < 3; ++i) {
        auto* line = design_label(qs(d.lines[i]), {});
        tabs.place(this, line, d.line_rects[i]);
        if (i == 2) {
            caption_line_ = line;
        } else {
            result_lines_[i] = line;
        }
    }
}

AnalysisPage::~AnalysisPage() {
    // Cancels a lookup that is still running, because its finish callback writes to this page's
    // labels and grid.
    precise_job_.cancel();
}

const Grid& AnalysisPage::grid() const {
    return model_->grid();
}

void AnalysisPage::update_grid(const std::function<void(Grid&)>& change) {
    model_->update(change);
}

const CellColourTable& AnalysisPage::cell_colours() const {
    return model_->colours();
}

void AnalysisPage::set_cell_colour(int row, int column, ColourValue text_colour,
                                   ColourValue background, bool use_background) {
    model_->set_cell_colour(row, column, text_colour, background, use_background);
}

void AnalysisPage::prepare_analysis_list() {
    model_->prepare_frame();
}

void AnalysisPage::reset_analysis_list() {
    update_grid([](Grid& g) { g.reset(); });
}

bool AnalysisPage::run_view(GridView view) {
    // The completion message runs the window's events: a click there must not start a fill
    // inside this one.
    if (context_.fill_running()) return false;
    context_.set_fill_running(true);
    // The time is read once, so every cell of one fill is judged against the same moment.
    const DateTime now = context_.now();
    const ItemRows& rows = context_.rows().rows();
    // A fill that was refused has already returned false and left the grid as it was.
    update_grid([&](Grid& g) {
        switch (view) {
            case GridView::Sales:
                fill_grid_by_sales(rows, g, now);
                break;
            case GridView::Level:
                fill_grid_by_level(rows, g, now);
                break;
            case GridView::Price:
                fill_grid_by_price(rows, g, now);
                break;
        }
    });
    if (view == GridView::Sales) {
        context_.message_boxes().show_message(QStringLiteral("数据处理完成。请查看列表。"),
                                              QStringLiteral("提示："),
                                              MessageBoxes::Icon::Information);
    }
    // The flag is cleared only after the message box closes, so a click made while the message is
    // open finds a fill still running.
    context_.set_fill_running(false);
    return true;
}

bool AnalysisPage::run_menu_fill(const Text& search_entry) {
    // The caption line keeps its old text when the fill is refused.
    if (!run_view(GridView::Sales)) return false;
    caption_line_->setText(
        to_qstring(distribution_caption(search_entry, context_.search_caption())));
    return true;
}

void AnalysisPage::start_precise_analysis() {
    const Text link = to_text(own_link_->text());
    // On a bad link the button stays enabled and the earlier result lines and marks stay as they
    // were.
    if (!is_item_link(link)) {
        context_.message_boxes().show_message(QStringLiteral("请正确输入您的宝贝地址"),
                                              QStringLiteral("信息："), MessageBoxes::Icon::None);
        return;
    }
    // Disabled until finish_precise_analysis runs, so a second lookup cannot start while one is
    // pending.
    analyse_button_->setEnabled(false);
    failure_line_->clear();
    const Text id = item_id_from_link(link);
    // The gzip setting is read here on the window's thread and copied into the job. Assigning the
    // new job replaces the handle kept in precise_job_.
    precise_job_ = context_.background().run(
        this, [id, gzip = settings_.gzip()] { return lookup_own_item(id, gzip); },
        [this, id](const OwnItem& item) { finish_precise_analysis(id, item); });
}

void AnalysisPage::finish_precise_analysis(const Text& item_id, const OwnItem& item) {
    result_lines_[0]->setText(to_qstring(precise_first_line(item)));
    result_lines_[1]->setText(to_qstring(precise_second_line(item, context_.now())));
    const OwnItemVerdict verdict = own_item_verdict(item_id, item);
    // With an item, the failures come from the item's own read; without one, from the verdict. The
    // tooltip repeats the text because the line can be too short to show all of it.
    failure_line_->setText(own_item_failure_text(verdict.item ? item.failures : verdict.failures));
    failure_line_->setToolTip(failure_line_->text());
    if (!verdict.item) {
        // Sales that were not read are no 0: no cell is marked against them.
        update_grid([](Grid& g) { clear_marks(g); });
    } else {
        // The percentage counts as it reads when the answer is in.
        const std::int64_t own_sales = verdict.item->sales;
        // The danger percentage is setting text turned into a number and read only now, so a
        // change made during the lookup counts.
        const std::int64_t threshold =
            danger_threshold(own_sales, text_to_int(to_text(settings_.danger_percentage())));
        update_grid([&](Grid& g) { mark_grid(g, own_sales, threshold); });
    }
    // The button is enabled again and the signal fires on every finish, whether the item was found
    // or not.
    analyse_button_->setEnabled(true);
    emit precise_analysis_finished();
}

}  // namespace delist
