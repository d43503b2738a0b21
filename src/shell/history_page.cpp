/*
 * Lists, loads, compares, deletes and exports saved reads, and lists the watches that read ranks;
 * every store access runs as a background job whose result is handled back on the page.
 * run_store_job counts the jobs in flight, so the store buttons stay off until the last one ends.
 * refresh and delete_selected number their listings, so show_listing drops any that finishes after
 * a newer one was shown. Listing::of gathers the reads and the rank tallies in one pass off the
 * window's thread. A listing that finds the store unusable turns saving off for the rest of the
 * run.
 */
#include "shell/history_page.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "shell/design_controls.hpp"
#include "shell/failure_text.hpp"
#include "shell/file_exporter.hpp"
#include "shell/page_context.hpp"
#include "shell/qt_text.hpp"
#include "store/rank_samples.hpp"
#include "store/read_compare.hpp"
#include "store/saved_read_document.hpp"
#include "store/watches.hpp"

namespace delist {

namespace {

// Title of every message box the page raises.
const QString kTitle = QStringLiteral("历史");

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text);
}

// Only cells flagged as numbers are right-aligned; the rest keep the table's default alignment.
QTableWidgetItem* cell(const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QStringList comparison_titles() {
    return {QStringLiteral("变化"),       QStringLiteral("宝贝ID"),     QStringLiteral("标题"),
            QStringLiteral("原下架时间"), QStringLiteral("新下架时间"), QStringLiteral("原销量"),
            QStringLiteral("新销量"),     QStringLiteral("销量变化")};
}

// The comparison as the page shows and exports it: Chinese titles and change words.
Table shown_comparison(const ReadComparison& comparison) {
    Table table = comparison_table(comparison);
    // The eight Chinese titles replace the column names comparison_table gave; the rows keep their
    // cells as given.
    table.columns.clear();
    for (const QString& title : comparison_titles()) table.columns.push_back(title.toStdString());
    for (auto& row : table.rows) {
        std::string& change = row[0].text;
        // Only "moved" and "new" are matched by name; every other code in the first cell is shown
        // as 已消失.
        change = change == "moved" ? "换了时段" : change == "new" ? "新出现" : "已消失";
    }
    return table;
}

// The reads with the given ids from the store at path; on this thread.
struct LoadResult {
    // Holds either every requested read, in the order of the ids, or nothing.
    std::vector<SavedRead> reads;
    std::string error;     // set when one could not be loaded
    bool missing = false;  // one is gone (another program deleted it)
};

LoadResult load_reads(const std::filesystem::path& path, const std::vector<ReadId>& ids) {
    LoadResult result;
    ReadStore store(path);
    for (ReadId id : ids) {
        std::optional<SavedRead> read = store.load(id);
        // Loading stops at the first id that fails. A store error wins over the missing-read
        // message, and missing is set only when the store reported no error. For example, with ids
        // {4, 9}, where 4 loads and 9 is absent without an error, the result is error "there is no
        // saved read 9", missing true, and no reads.
        if (!read) {
            result.error = !store.error().empty() ? store.error()
                                                  : "there is no saved read " + std::to_string(id);
            result.missing = store.error().empty();
            result.reads.clear();
            return result;
        }
        result.reads.push_back(std::move(*read));
    }
    return result;
}

// A file name without the characters file systems refuse.
QString file_stem(QString text) {
    static const QString kRefused = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : text)
        if (kRefused.contains(c) || c.unicode() < 0x20) c = QLatin1Char('_');
    return text.left(60);
}

}  // namespace

// A watch that reads ranks, with the rank reads kept of its keyword.
struct RankWatchRow {
    Watch watch;
    RankTally tally;
};

// Everything one listing shows, built off the window's thread and handed to show_listing.
struct HistoryPage::Listing {
    bool usable = true;  // the store could be opened
    std::string error;   // why it could not be opened or listed
    std::vector<SavedReadSummary> reads;
    std::vector<RankWatchRow> rank_watches;
    std::string rank_error;  // why they could not be listed

    // The store at path, listed on this thread.
    static Listing of(ReadStore& store, const std::filesystem::path& path) {
        Listing listing;
        // usable and error are set apart: error is taken only when list() fails, whether or not
        // the store reported itself ok.
        listing.usable = store.ok();
        auto reads = store.list();
        if (reads)
            listing.reads = std::move(*reads);
        else
            listing.error = store.error();
        // For an unusable store the rank watches are not read, so both they and rank_error stay
        // empty.
        if (listing.usable) listing.list_rank_watches(path);
        return listing;
    }

  private:
    // Keeps only the watches with rank_every_hours above zero. The first failure, of the watch
    // list or of any tally, ends the pass and sets rank_error.
    void list_rank_watches(const std::filesystem::path& path) {
        WatchStore watches(path);
        const auto list = watches.list();
        if (!list) {
            rank_error = watches.error();
            return;
        }
        RankStore ranks(path, true);
        for (const Watch& watch : *list) {
            if (watch.rank_every_hours <= 0) continue;
            const auto tally = ranks.tally(watch.entry);
            if (!tally) {
                rank_error = ranks.error();
                return;
            }
            rank_watches.push_back({watch, *tally});
        }
    }
};

HistoryPage::HistoryPage(PageContext& context, FileExporter& exporter,
                         const std::filesystem::path& store_path)
    : context_(context), exporter_(exporter), store_path_(store_path) {
    setObjectName(QStringLiteral("history_page"));
    save_box_ =
        named(new QCheckBox(QStringLiteral("保存每次读取")), QStringLiteral("save_reads_box"));
    // Saving starts on; only a listing that finds the store unusable clears and disables the box.
    save_box_->setChecked(true);
    status_line_ = named(new QLabel, QStringLiteral("history_status"));
    status_line_->setWordWrap(true);
    // It shows entries and database errors, which are never markup.
    status_line_->setTextFormat(Qt::PlainText);
    busy_line_ =
        named(new QLabel(QStringLiteral("正在读取历史记录…")), QStringLiteral("history_busy"));
    busy_line_->setTextFormat(Qt::PlainText);
    // Shown only between set_busy(true) and set_busy(false).
    busy_line_->setVisible(false);

    reads_list_ = report_list(QStringLiteral("saved_reads_list"),
                              {QStringLiteral("时间"), QStringLiteral("关键词或链接"),
                               QStringLiteral("行数"), QStringLiteral("失败")});
    reads_list_->setColumnWidth(0, 140);
    reads_list_->setColumnWidth(1, 340);
    reads_list_->setColumnWidth(2, 60);
    rank_watches_list_ = report_list(
        QStringLiteral("rank_watches_list"),
        {QStringLiteral("排名监控的关键词"), QStringLiteral("间隔"), QStringLiteral("自己的宝贝"),
         QStringLiteral("最近一次排名"), QStringLiteral("排名次数")});
    // There are four widths for five columns, so the last column keeps its default width.
    const int rank_widths[] = {240, 70, 220, 140};
    for (int c = 0; c < 4; ++c) rank_watches_list_->setColumnWidth(c, rank_widths[c]);
    rank_watches_list_->setToolTip(
        QStringLiteral("在「关键词监控」添加关注时设置排名间隔, 程序就按间隔记下搜索结果页上"
                       "每件宝贝的排名; “上下架计划”的“效果”用它们判断移动有没有帮助"));
    comparison_list_ = report_list(QStringLiteral("comparison_list"), comparison_titles());
    const int widths[] = {64, 90, 140, 128, 128, 56, 56, 56};
    for (int c = 0; c < 8; ++c) comparison_list_->setColumnWidth(c, widths[c]);

    // Each button calls a member slot when clicked. The four store buttons are kept in
    // store_buttons_ so that set_busy can switch them together.
    auto button = [this](const QString& name, const QString& text, void (HistoryPage::*slot)()) {
        auto* b = named(new QPushButton(text), name);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    store_buttons_ = {
        button(QStringLiteral("load_button"), QStringLiteral("载入"), &HistoryPage::load_selected),
        button(QStringLiteral("compare_button"), QStringLiteral("对比"),
               &HistoryPage::compare_selected),
        button(QStringLiteral("delete_button"), QStringLiteral("删除"),
               &HistoryPage::delete_selected),
        button(QStringLiteral("export_button"), QStringLiteral("导出"),
               &HistoryPage::export_selected)};
    export_comparison_button_ = button(QStringLiteral("export_comparison_button"),
                                       QStringLiteral("导出对比"), &HistoryPage::export_comparison);
    // Stays off until show_comparison has filled comparison_.
    export_comparison_button_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : store_buttons_) buttons->addWidget(b);
    buttons->addWidget(export_comparison_button_);
    buttons->addWidget(busy_line_);
    buttons->addStretch();
    buttons->addWidget(save_box_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    // The stretch factors 3:2:1 share the spare height among reads, comparison and rank watches.
    layout->addWidget(reads_list_, 3);
    layout->addWidget(comparison_list_, 2);
    layout->addWidget(rank_watches_list_, 1);
    layout->addWidget(status_line_);

    // The first listing starts here, as a background job.
    refresh();
}

HistoryPage::~HistoryPage() = default;

bool HistoryPage::saving() const {
    return save_box_->isChecked();
}

template <typename Work, typename Done>
void HistoryPage::run_store_job(Work work, Done done) {
    // Only the change from 0 to 1 and from 1 to 0 touches the widgets, so overlapping jobs, such
    // as a refresh and a load, keep the buttons off until the last one ends.
    if (++busy_jobs_ == 1) set_busy(true);
    context_.background().run(this, std::move(work),
                              [this, done = std::move(done)](auto result) mutable {
                                  // The count drops before done runs, so done sees the page idle
                                  // unless it starts another job.
                                  if (--busy_jobs_ == 0) set_busy(false);
                                  done(std::move(result));
                              });
}

void HistoryPage::set_busy(bool busy) {
    busy_line_->setVisible(busy);
    // Only the store buttons are switched; the comparison export works from comparison_, which is
    // already in memory, and keeps its state.
    for (QPushButton* b : store_buttons_) b->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void HistoryPage::show_store_error(const QString& what, const std::string& error, bool asked) {
    const QString text = store_failure_text(what);
    status_line_->setText(text);
    if (asked) context_.message_boxes().show_failure(text, kTitle, from_utf8(error));
}

void HistoryPage::save_read(const CompletedRead& read) {
    // When the box is cleared or the store proved unusable, nothing is queued and read_saved is
    // not emitted.
    if (!saving() || !store_usable_) return;
    ReadDocument document;
    document.caption = read.caption;
    document.rows = read.rows;
    document.status =
        read_status(read.outcome, read.page_count, static_cast<int>(read.rows.size()), false);
    SavedRead saved =
        saved_read_of(document, read.entry, read.page_count, read.gzip, read.started, read.ended);
    // Another program may hold the database for a moment; the window does not wait for it.
    struct Result {
        ReadId id = 0;
        std::string error;
    };
    // This job bypasses run_store_job, so a save never turns the page busy or disables its
    // buttons.
    context_.background().run(
        this,
        [path = store_path_, saved = std::move(saved)] {
            ReadStore store(path);
            const auto id = store.save(saved);
            // A failed save yields id 0, which the done step takes as failure.
            return Result{id.value_or(0), store.error()};
        },
        [this](const Result& result) {
            if (result.id != 0) {
                // A written read appears through a fresh listing rather than being inserted, so
                // the list matches the store.
                refresh();
            } else {
                show_store_error(QStringLiteral("这次读取的结果没有保存"), result.error);
            }
            // Emitted for both outcomes, with 0 on failure.
            emit read_saved(result.id);
        });
}

void HistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once the store is unusable, showing the page no longer reads it.
    if (store_usable_) refresh();
}

void HistoryPage::refresh() {
    // Each listing takes the next number before its job starts, because jobs may end in any order.
    const int generation = ++listings_started_;
    run_store_job(
        [path = store_path_] {
            ReadStore store(path);
            return Listing::of(store, path);
        },
        [this, generation](const Listing& listing) { show_listing(listing, generation); });
}

void HistoryPage::show_listing(const Listing& listing, int generation) {
    // Older listings are dropped. For example, if listings 3 and 4 are started and 4 ends first,
    // listing_shown_ becomes 4, and 3 is ignored when it ends.
    if (generation < listing_shown_) return;
    listing_shown_ = generation;
    if (!listing.usable) {
        // The program works on; only saving is off.
        store_usable_ = false;
        // The box cleared and disabled keeps saving() false, and nothing sets store_usable_ true
        // again, so this lasts for the rest of the run.
        save_box_->setChecked(false);
        save_box_->setEnabled(false);
        show_store_error(QStringLiteral("历史记录不可用, 读取结果不会保存"), listing.error);
        return;
    }
    if (!listing.error.empty()) {
        // A listing failure keeps the previous reads and rank rows on screen.
        show_store_error(QStringLiteral("历史记录无法读取"), listing.error);
        return;
    }
    show_rank_watches(listing);
    // The selection follows its reads, not its rows: a watch's read may come in above them.
    const std::vector<ReadId> selected = selected_ids();
    reads_ = listing.reads;
    // The selection is cleared and then set again by id. For example, read 7 at row 0 stays
    // selected when a new read lands above it and moves it to row 1.
    reads_list_->clearSelection();
    reads_list_->setRowCount(static_cast<int>(reads_.size()));
    for (int r = 0; r < static_cast<int>(reads_.size()); ++r) {
        const SavedReadSummary& read = reads_[r];
        reads_list_->setItem(r, 0, cell(from_utf8(format_date_time(read.saved_at))));
        reads_list_->setItem(r, 1, cell(to_qstring(read.entry)));
        reads_list_->setItem(r, 2, cell(QString::number(read.rows), true));
        reads_list_->setItem(r, 3, cell(QString::number(read.failures), true));
        if (std::find(selected.begin(), selected.end(), read.id) != selected.end()) {
            reads_list_->selectionModel()->select(
                reads_list_->model()->index(r, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
}

void HistoryPage::show_gone() {
    status_line_->setText(
        QStringLiteral("选中的历史记录已被删除 (可能是另一个程序删的), 列表已刷新"));
    refresh();
}

void HistoryPage::show_rank_watches(const Listing& listing) {
    // On a rank error the old rank rows stay; the caller still updates the reads list.
    if (!listing.rank_error.empty()) {
        show_store_error(QStringLiteral("排名监控无法读取"), listing.rank_error);
        return;
    }
    rank_watches_list_->setRowCount(static_cast<int>(listing.rank_watches.size()));
    for (int r = 0; r < static_cast<int>(listing.rank_watches.size()); ++r) {
        const RankWatchRow& row = listing.rank_watches[static_cast<std::size_t>(r)];
        QStringList own;
        for (const std::string& id : row.watch.own_ids) own << from_utf8(id);
        rank_watches_list_->setItem(r, 0, cell(to_qstring(row.watch.entry)));
        rank_watches_list_->setItem(
            r, 1, cell(QStringLiteral("每 %1 小时").arg(row.watch.rank_every_hours)));
        rank_watches_list_->setItem(r, 2, cell(own.join(QLatin1Char(' '))));
        rank_watches_list_->setItem(
            r, 3,
            cell(row.tally.latest ? from_utf8(format_date_time(*row.tally.latest).substr(0, 16))
                                  : QStringLiteral("还没有")));
        rank_watches_list_->setItem(r, 4, cell(QString::number(row.tally.reads)));
    }
}

std::vector<ReadId> HistoryPage::selected_ids() const {
    // The std::set gathers each selected row once, in ascending order, so the ids follow list
    // order; rows beyond reads_ are skipped.
    std::set<int> rows;
    for (const QModelIndex& index : reads_list_->selectionModel()->selectedRows())
        rows.insert(index.row());
    std::vector<ReadId> ids;
    for (int row : rows)
        if (row < static_cast<int>(reads_.size())) ids.push_back(reads_[row].id);
    return ids;
}

void HistoryPage::with_one_selected(const QString& failure, std::function<void(SavedRead)> use) {
    const auto ids = selected_ids();
    // Exactly one read must be selected; none or several both show the same hint without touching
    // the store.
    if (ids.size() != 1) {
        context_.message_boxes().show_message(QStringLiteral("请选择一条历史记录"), kTitle,
                                              MessageBoxes::Icon::Information);
        return;
    }
    run_store_job([path = store_path_, ids] { return load_reads(path, ids); },
                  [this, failure, use = std::move(use)](LoadResult loaded) {
                      // A read that has vanished leads to a new listing instead of an error box;
                      // other load failures raise a box, since the seller asked.
                      if (loaded.missing)
                          show_gone();
                      else if (!loaded.error.empty())
                          show_store_error(failure, loaded.error, true);
                      else
                          use(std::move(loaded.reads.front()));
                  });
}

void HistoryPage::load_selected() {
    with_one_selected(QStringLiteral("历史记录没有载入"), [this](const SavedRead& read) {
        const std::size_t listed = context_.rows().rows().size();
        // With an empty data list the rows go in without asking.
        if (listed > 0) {
            const int choice = context_.message_boxes().ask_choice(
                QStringLiteral("数据列表里已有 %1 行。载入的 %2 行是替换它们, 还是添加在后面?\n"
                               "(添加时, 同一件宝贝在分析里只按最后读取的那一行算一次)")
                    .arg(listed)
                    .arg(read.rows.size()),
                kTitle, MessageBoxes::Icon::Question,
                {QStringLiteral("替换"), QStringLiteral("添加"), QStringLiteral("取消")});
            // ask_choice gives the index of the pressed label: 2 cancels, 0 clears the list before
            // appending, and 1 appends after the rows already there.
            if (choice == 2) return;
            if (choice == 0) context_.rows().clear();
        }
        context_.rows().append(read.rows);
        context_.set_search_caption(read.caption);
        context_.set_latest_read({read.entry, read.ended_at});
        status_line_->setText(QStringLiteral("已载入 %1 行").arg(read.rows.size()));
    });
}

void HistoryPage::compare_selected() {
    const auto ids = selected_ids();
    if (ids.size() != 2) {
        context_.message_boxes().show_message(QStringLiteral("请选择同一关键词的两条历史记录"),
                                              kTitle, MessageBoxes::Icon::Information);
        return;
    }
    run_store_job([path = store_path_, ids] { return load_reads(path, ids); },
                  [this](LoadResult loaded) {
                      if (loaded.missing) {
                          show_gone();
                      } else if (!loaded.error.empty()) {
                          show_store_error(QStringLiteral("没有对比"), loaded.error, true);
                          return;
                      }
                      SavedRead& first = loaded.reads[0];
                      SavedRead& second = loaded.reads[1];
                      // The entries are compared on the loaded reads, so a mismatch is only found
                      // after both have been loaded.
                      if (first.entry != second.entry) {
                          context_.message_boxes().show_message(
                              QStringLiteral("只能对比同一关键词的两次读取"), kTitle,
                              MessageBoxes::Icon::Information);
                          return;
                      }
                      // Orders the reads by ended_at, so first is the earlier one whatever order
                      // they were selected in. For example, reads ending at 10:00 and 09:00 are
                      // swapped, so the 09:00 read is the base.
                      if (second.ended_at < first.ended_at) std::swap(first, second);
                      show_comparison(first, second);
                  });
}

void HistoryPage::show_comparison(const SavedRead& first, const SavedRead& second) {
    const ReadComparison diff = compare_reads(first.rows, second.rows);
    // comparison_ keeps the shown table so that export_comparison can write it later.
    comparison_ = shown_comparison(diff);

    comparison_list_->setRowCount(static_cast<int>(comparison_.rows.size()));
    for (int r = 0; r < static_cast<int>(comparison_.rows.size()); ++r) {
        for (int c = 0; c < static_cast<int>(comparison_.rows[r].size()); ++c) {
            const TableCell& value = comparison_.rows[r][c];
            // Each cell's number flag decides its alignment.
            comparison_list_->setItem(r, c, cell(from_utf8(value.text), value.number));
        }
    }
    export_comparison_button_->setEnabled(true);
    status_line_->setText(QStringLiteral("%1 → %2: 换了时段 %3, 新出现 %4, 已消失 %5")
                              .arg(from_utf8(format_date_time(first.ended_at)),
                                   from_utf8(format_date_time(second.ended_at)))
                              .arg(diff.moved.size())
                              .arg(diff.added.size())
                              .arg(diff.gone.size()));
}

void HistoryPage::delete_selected() {
    const auto ids = selected_ids();
    // An empty selection returns quietly, before any confirmation box.
    if (ids.empty()) return;
    if (!context_.message_boxes().ask_yes_no(
            QStringLiteral("删除选中的 %1 条历史记录?").arg(ids.size()), kTitle,
            MessageBoxes::Icon::Question))
        return;
    struct Result {
        std::string error;  // of the first delete that failed
        Listing listing;    // after deleting
    };
    // Deleting shares the listing counter with refresh, so its listing is dropped if a later
    // refresh has already been shown.
    const int generation = ++listings_started_;
    run_store_job(
        [path = store_path_, ids] {
            ReadStore store(path);
            Result result;
            for (ReadId id : ids)
                if (!store.remove(id) && !store.error().empty() && result.error.empty())
                    result.error = store.error();
            // The listing is taken on the same store after the deletes, within the same job, so it
            // reflects them.
            result.listing = Listing::of(store, path);
            return result;
        },
        [this, generation](const Result& result) {
            show_listing(result.listing, generation);
            // The listing is shown before the error box, so the list is already current when the
            // box appears.
            if (!result.error.empty())
                show_store_error(QStringLiteral("历史记录没有删除"), result.error, true);
        });
}

void HistoryPage::export_selected() {
    with_one_selected(QStringLiteral("历史记录没有导出"), [this](const SavedRead& read) {
        // The file name is the entry, a space and the first ten characters of the formatted end
        // time, passed through file_stem, with .xlsx appended after the cut.
        exporter_.export_table(item_rows_table(read.rows),
                               file_stem(to_qstring(read.entry) + QLatin1Char(' ') +
                                         from_utf8(format_date_time(read.ended_at)).left(10)) +
                                   QStringLiteral(".xlsx"));
    });
}

void HistoryPage::export_comparison() {
    // While comparison_ has no columns, nothing has been compared yet and there is nothing to
    // write.
    if (comparison_.columns.empty()) return;
    exporter_.export_table(comparison_, QStringLiteral("对比.xlsx"));
}

}  // namespace delist
