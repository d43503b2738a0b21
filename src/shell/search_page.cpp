/*
 * Builds the page "直观数据" at fixed places on the design tabs and drives one search read at a time
 * through a SearchReadRunner. start_search_read takes the entry, the page count and the GZIP
 * setting, resets read_ and starts the runner. Batches of rows are appended to the context's
 * shared rows model and copied into read_.rows, while progress and retry signals redraw the line
 * under the tabs. finish_search_read stores the outcome, records the latest read only when rows
 * arrived, emits read_completed, shows a message, then enables the button again and emits
 * search_read_finished. clear_data_list empties the same shared model, the entry box and the
 * latest read.
 */
#include "shell/search_page.hpp"

#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

#include "market/settings.hpp"
#include "shell/design_controls.hpp"
#include "shell/design_tabs.hpp"
#include "shell/failure_text.hpp"
#include "shell/file_exporter.hpp"
#include "shell/page_context.hpp"
#include "shell/qt_text.hpp"
#include "shell/read_failures_dialog.hpp"
#include "shell/search_read_runner.hpp"
#include "shell/settings_page.hpp"

namespace delist {

namespace {

// Menus open with their corner 3 pixels right of and below the point.
const QPoint kMenuOffset(3, 3);

}  // namespace

SearchPage::SearchPage(DesignTabs& tabs, PageContext& context, const SettingsPage& settings,
                       FileExporter& exporter)
    : context_(context), settings_(settings) {
    tabs.place(this,
               design_label(QStringLiteral("标签1"), QStringLiteral("请输入关键词或者搜索链接:")),
               {8, 35, 148, 16});
    link_edit_ = design_edit(QStringLiteral("zedi链接编辑框"));
    tabs.place(this, link_edit_, {160, 31, 284, 23});
    tabs.place(this, design_label(QStringLiteral("标签13"), QStringLiteral("页数:")),
               {448, 33, 30, 16});
    page_count_box_ = named(new QComboBox, QStringLiteral("组合框1"));
    // The box offers 2 to 6 pages at indexes 0 to 4; start_search_read passes the index, not the
    // text, to page_count_from_selection.
    for (int n = 2; n <= 6; ++n) page_count_box_->addItem(QStringLiteral("读取%1页").arg(n));
    page_count_box_->setCurrentIndex(0);
    tabs.place(this, page_count_box_, {482, 32, 80, 20});
    read_button_ = design_button(QStringLiteral("zedi读取数据按钮"), QStringLiteral("读取数据"));
    tabs.place(this, read_button_, {572, 29, 65, 24});
    connect(read_button_, &QPushButton::clicked, this, &SearchPage::start_search_read);

    processing_menu_ = named(new QMenu(this), QStringLiteral("zedi菜单"));
    // list is captured by value, so the three actions send 0, 1 and 2.
    for (int list = 0; list < 3; ++list) {
        connect(processing_menu_->addAction(QStringLiteral("数据分析%1").arg(list + 1)),
                &QAction::triggered, this, [this, list] { emit analysis_requested(list); });
    }
    auto* processing = design_button(QStringLiteral("zedi分析按钮"), QStringLiteral("数据处理"));
    tabs.place(this, processing, {651, 29, 64, 24});
    connect(processing, &QPushButton::clicked, this,
            [this] { processing_menu_->popup(QCursor::pos() + kMenuOffset); });

    data_list_ = named(new QTableView, QStringLiteral("zedi数据列表框"));
    // The view shows the context's shared model, so take_rows and clear_data_list change what it
    // shows directly.
    data_list_->setModel(&context_.rows());
    set_report_look(data_list_);
    data_list_->verticalHeader()->setDefaultSectionSize(20);
    const std::array<int, ItemRowsModel::kColumns> widths = {30,  80,  65, 50, 130,
                                                             130, 110, 60, 50, 0};
    for (int c = 0; c < ItemRowsModel::kColumns; ++c) {
        data_list_->horizontalHeader()->resizeSection(c, widths[static_cast<std::size_t>(c)]);
    }
    // The tenth column, given width 0 above, is kept out of sight.
    data_list_->horizontalHeader()->setSectionHidden(9, true);
    tabs.place(this, data_list_, {5, 61, 718, 550});
    // The export writes the model's rows as they stand when the shortcut is pressed, not only the
    // last read's rows.
    FileExporter::add_shortcut(data_list_, [this, &exporter] {
        exporter.export_table(item_rows_table(context_.rows().rows()),
                              QStringLiteral("数据列表.xlsx"));
    });

    data_list_menu_ = named(new QMenu(this), QStringLiteral("菜单"));
    connect(data_list_menu_->addAction(QStringLiteral("打开宝贝地址")), &QAction::triggered, this,
            &SearchPage::open_item_page);
    connect(data_list_menu_->addAction(QStringLiteral("清空列表")), &QAction::triggered, this,
            &SearchPage::clear_data_list);
    // Sellers' levels read within a day are remembered; this box reads them all afresh.
    no_cache_action_ = data_list_menu_->addAction(QStringLiteral("不用缓存 (重新读取卖家等级)"));
    no_cache_action_->setObjectName(QStringLiteral("no_cache_action"));
    // When this is ticked, start_search_read passes remember_levels as false, so the runner opens
    // no caches.
    no_cache_action_->setCheckable(true);
    // A right click anywhere in the list, header included, opens its menu there.
    data_list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The header is a widget of its own, so it needs its own policy and its own connection.
    data_list_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(data_list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { show_data_list_menu(data_list_->viewport(), pos); });
    connect(data_list_->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) {
                // Positions are mapped from the header's viewport, because that is where its
                // request was reported.
                show_data_list_menu(data_list_->horizontalHeader()->viewport(), pos);
            });

    // Under the tab control, on the window itself: how far a running read has got.
    read_progress_ = named(new QLabel(tabs.parentWidget()), QStringLiteral("read_progress"));
    // Plain text, so an entry holding '<' appears as typed and is not read as markup.
    read_progress_->setTextFormat(Qt::PlainText);
    // Fixed to the window's layout; move_read_line shifts it as the window grows.
    read_progress_->setGeometry(8, 628, 696, 24);
    // A link on the progress line: a flat button in link colours.
    read_details_ = named(new QPushButton(QStringLiteral("详情"), tabs.parentWidget()),
                          QStringLiteral("read_details"));
    read_details_->setFlat(true);
    read_details_->setCursor(Qt::PointingHandCursor);
    read_details_->setStyleSheet(QStringLiteral(
        "QPushButton { color: palette(link); text-decoration: underline; border: none; }"));
    read_details_->setGeometry(708, 628, 40, 24);
    // Stays hidden until a read ends with failures.
    read_details_->hide();
    failures_dialog_ = new ReadFailuresDialog(this);
    connect(read_details_, &QPushButton::clicked, this,
            [this] { failures_dialog_->show_failures(read_.outcome.failures); });

    search_runner_ = new SearchReadRunner(this);
    connect(search_runner_, &SearchReadRunner::rows_ready, this, &SearchPage::take_rows);
    connect(search_runner_, &SearchReadRunner::caption_ready, this, [this](const Text& caption) {
        // The caption is kept in read_ for read_completed and also handed to the context.
        read_.caption = caption;
        context_.set_search_caption(caption);
    });
    connect(search_runner_, &SearchReadRunner::progress, this, &SearchPage::show_read_progress);
    connect(search_runner_, &SearchReadRunner::retry_waiting, this, [this](bool waiting) {
        // The line is redrawn from the last progress at once, so ", 等待重试" appears or goes away
        // without waiting for the next progress.
        retry_waiting_ = waiting;
        show_read_progress(last_progress_);
    });
    connect(search_runner_, &SearchReadRunner::finished, this, &SearchPage::finish_search_read);
}

void SearchPage::move_read_line(int taller, int wider) {
    // With taller 40 and wider 100, the line sits at y 668 with width 796 and "详情" at x 808.
    read_progress_->setGeometry(8, 628 + taller, 696 + wider, 24);
    read_details_->setGeometry(708 + wider, 628 + taller, 40, 24);
}

Text SearchPage::entry() const {
    return to_text(link_edit_->text());
}

// Scroll areas report the request in their viewport's coordinates.
void SearchPage::show_data_list_menu(QWidget* where, const QPoint& pos) {
    data_list_menu_->popup(where->mapToGlobal(pos) + kMenuOffset);
}

void SearchPage::start_search_read() {
    // A press while a read runs is ignored; the button is also disabled during the read.
    if (search_runner_->running()) return;
    const QString entry = link_edit_->text();
    if (entry.isEmpty()) {
        context_.message_boxes().show_message(QStringLiteral("请输入关键词或者搜索链接!"),
                                              QStringLiteral("错误"), MessageBoxes::Icon::Error);
        return;
    }
    // The read takes the entry, the page count and the GZIP choice once, here.
    SearchRequest request;
    request.entry = to_text(entry);
    request.page_count = page_count_from_selection(page_count_box_->currentIndex());
    request.gzip = settings_.gzip();
    // Reset so that rows and outcome from the previous read do not carry into this one.
    read_ = {};
    read_.entry = request.entry;
    read_.page_count = request.page_count;
    read_.gzip = request.gzip;
    read_.started = context_.now();
    read_button_->setEnabled(false);
    read_progress_->setText(QStringLiteral("正在读取数据..."));
    read_details_->hide();
    last_progress_ = {};
    retry_waiting_ = false;
    search_runner_->start(request, !no_cache_action_->isChecked());
}

bool SearchPage::search_read_running() const {
    return search_runner_->running();
}

void SearchPage::take_rows(const ItemRows& rows) {
    ItemRowsModel& list = context_.rows();
    list.append(rows);
    // As numbered in the list.
    read_.rows.insert(read_.rows.end(), list.rows().end() - static_cast<long>(rows.size()),
                      list.rows().end());
}

void SearchPage::show_read_progress(const SearchProgress& progress) {
    last_progress_ = progress;
    QString text = QStringLiteral("正在读取数据: 已读 %1/%2 页, 已完成 %3/%4 个宝贝")
                       .arg(progress.pages_read)
                       .arg(progress.pages_total)
                       .arg(progress.rows_complete)
                       .arg(progress.rows_total);
    if (retry_waiting_) text += QStringLiteral(", 等待重试");
    read_progress_->setText(text);
}

void SearchPage::finish_search_read(const SearchOutcome& outcome) {
    read_progress_->setText(read_summary(outcome));
    // The label has a fixed width, so the full summary is repeated as its tooltip.
    read_progress_->setToolTip(read_progress_->text());
    read_details_->setVisible(!outcome.failures.empty());
    read_.ended = context_.now();
    read_.outcome = outcome;
    // A read that added no rows leaves the latest read as it was.
    if (!read_.rows.empty()) context_.set_latest_read({read_.entry, read_.ended});
    // read_completed goes out before the message box and search_read_finished after it, in the
    // order the header's signals describe.
    emit read_completed(read_);
    if (read_.rows.empty()) {
        // A read that added nothing is no completed read: the line under the pages says why.
        context_.message_boxes().show_message(
            QStringLiteral("没有读到宝贝, 数据列表没有变化。原因见窗口下方的读取结果") +
                (outcome.failures.empty() ? QStringLiteral("。")
                                          : QStringLiteral(", “详情”列出每个失败。")),
            QStringLiteral("提醒"), MessageBoxes::Icon::Warning);
    } else {
        context_.message_boxes().show_message(QStringLiteral("数据读取完成!"),
                                              QStringLiteral("提醒"),
                                              MessageBoxes::Icon::Information);
    }
    // The button comes back only after the message, so no new read starts until the seller has
    // seen it.
    read_button_->setEnabled(true);
    emit search_read_finished();
}

void SearchPage::open_item_page() {
    int row = -1;
    // With several rows selected, the topmost one is used.
    for (const QModelIndex& index : data_list_->selectionModel()->selectedRows()) {
        if (row < 0 || index.row() < row) row = index.row();
    }
    if (row < 0) return;
    // The view's row number indexes the model's rows directly.
    const Text& id = context_.rows().rows()[static_cast<std::size_t>(row)].item_id;
    if (id.empty()) return;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(to_qstring(market_settings().item_host));
    url.setPath(QStringLiteral("/item.htm"));
    url.setQuery(QStringLiteral("id=") + to_qstring(id));
    context_.open_url(url);
}

void SearchPage::clear_data_list() {
    // The count and the entry are taken before clearing, for the line below.
    const int rows = static_cast<int>(context_.rows().rows().size());
    const QString entry = link_edit_->text();
    context_.rows().clear();
    // The latest read goes along with the rows, so nothing still points at a cleared read.
    context_.set_latest_read({});
    link_edit_->clear();
    // The keyword box goes with the list, as designed: the line says so, and what it held.
    read_progress_->setText(
        entry.isEmpty()
            ? QStringLiteral("已清空数据列表 (%1 行)").arg(rows)
            : QStringLiteral("已清空数据列表 (%1 行) 和关键词框 (原为“%2”)").arg(rows).arg(entry));
    read_details_->hide();
}

}  // namespace delist
