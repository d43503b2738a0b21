#include "shell/history_page.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <set>

#include "analysis/precise.hpp"
#include "market/item_id.hpp"
#include "shell/design_controls.hpp"
#include "shell/desktop_notifier.hpp"
#include "shell/failure_text.hpp"
#include "shell/file_exporter.hpp"
#include "shell/page_context.hpp"
#include "shell/qt_text.hpp"
#include "store/digest_page.hpp"
#include "store/read_compare.hpp"
#include "store/saved_read_document.hpp"
#include "store/watch_run.hpp"

namespace delist {

namespace {

const QString kTitle = QStringLiteral("历史");

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text);
}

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
    table.columns.clear();
    for (const QString& title : comparison_titles()) table.columns.push_back(title.toStdString());
    for (auto& row : table.rows) {
        std::string& change = row[0].text;
        change = change == "moved" ? "换了时段" : change == "new" ? "新出现" : "已消失";
    }
    return table;
}

// The reads with the given ids from the store at path; on this thread.
struct LoadResult {
    std::vector<SavedRead> reads;
    std::string error;  // set when one could not be loaded
};

LoadResult load_reads(const std::filesystem::path& path, const std::vector<ReadId>& ids) {
    LoadResult result;
    ReadStore store(path);
    for (ReadId id : ids) {
        std::optional<SavedRead> read = store.load(id);
        if (!read) {
            result.error = !store.error().empty() ? store.error()
                                                  : "there is no saved read " + std::to_string(id);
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

struct WatchList {
    std::vector<Watch> watches;
    std::string error;
};

WatchList list_watches(WatchStore& store) {
    WatchList list;
    if (auto watches = store.list())
        list.watches = std::move(*watches);
    else
        list.error = store.error();
    return list;
}

QString own_items_text(const Watch& watch) {
    if (watch.own_sales) return QStringLiteral("销量 %1").arg(*watch.own_sales);
    QStringList ids;
    for (const std::string& id : watch.own_ids) ids << from_utf8(id);
    return ids.join(QLatin1Char(' '));
}

// The digest of a watch's last run as the store keeps it, in the command line's words.
QString last_digest_text(const Watch& watch) {
    const Json json = read_json<Json>(watch.last_digest).value;
    if (!json.is_object() || !json.contains("id")) return {};
    return from_utf8(digest_text(json));
}

}  // namespace

struct HistoryPage::Listing {
    bool usable = true;  // the store could be opened
    std::string error;   // why it could not be opened or listed
    std::vector<SavedReadSummary> reads;

    // The store at path, listed on this thread.
    static Listing of(ReadStore& store) {
        Listing listing;
        listing.usable = store.ok();
        auto reads = store.list();
        if (reads)
            listing.reads = std::move(*reads);
        else
            listing.error = store.error();
        return listing;
    }
};

HistoryPage::HistoryPage(PageContext& context, FileExporter& exporter,
                         const std::filesystem::path& store_path)
    : context_(context), exporter_(exporter), store_path_(store_path) {
    setObjectName(QStringLiteral("history_page"));
    save_box_ =
        named(new QCheckBox(QStringLiteral("保存每次读取")), QStringLiteral("save_reads_box"));
    save_box_->setChecked(true);
    status_line_ = named(new QLabel, QStringLiteral("history_status"));
    status_line_->setWordWrap(true);
    // It shows entries and database errors, which are never markup.
    status_line_->setTextFormat(Qt::PlainText);
    busy_line_ =
        named(new QLabel(QStringLiteral("正在读取历史记录…")), QStringLiteral("history_busy"));
    busy_line_->setTextFormat(Qt::PlainText);
    busy_line_->setVisible(false);

    reads_list_ = report_list(QStringLiteral("saved_reads_list"),
                              {QStringLiteral("时间"), QStringLiteral("关键词或链接"),
                               QStringLiteral("行数"), QStringLiteral("失败")});
    reads_list_->setColumnWidth(0, 140);
    reads_list_->setColumnWidth(1, 340);
    reads_list_->setColumnWidth(2, 60);
    comparison_list_ = report_list(QStringLiteral("comparison_list"), comparison_titles());
    const int widths[] = {64, 90, 140, 128, 128, 56, 56, 56};
    for (int c = 0; c < 8; ++c) comparison_list_->setColumnWidth(c, widths[c]);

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
    export_comparison_button_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : store_buttons_) buttons->addWidget(b);
    buttons->addWidget(export_comparison_button_);
    buttons->addWidget(busy_line_);
    buttons->addStretch();
    buttons->addWidget(save_box_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(reads_list_, 3);
    layout->addWidget(comparison_list_, 2);
    layout->addWidget(status_line_);
    layout->addWidget(watch_box(), 3);

    connect(watches_list_, &QTableWidget::itemSelectionChanged, this,
            &HistoryPage::show_watch_digest);
    // Due watches run while the window is open, as the timer of the system would run them.
    watch_timer_ = new QTimer(this);
    watch_timer_->setInterval(kWatchCheckEveryMs);
    connect(watch_timer_, &QTimer::timeout, this, [this] { run_watches(false); });
    watch_timer_->start();

    refresh();
    refresh_watches();
}

QWidget* HistoryPage::watch_box() {
    auto* box = named(new QGroupBox(QStringLiteral("关注的关键词")), QStringLiteral("watch_box"));
    watch_keyword_ = design_edit(QStringLiteral("watch_keyword_edit"));
    watch_keyword_->setPlaceholderText(QStringLiteral("关键词或搜索链接"));
    watch_pages_ = named(new QSpinBox, QStringLiteral("watch_pages_box"));
    watch_pages_->setRange(2, 6);
    watch_pages_->setSuffix(QStringLiteral(" 页"));
    watch_every_ = named(new QSpinBox, QStringLiteral("watch_every_box"));
    watch_every_->setRange(1, 24 * 366);
    watch_every_->setValue(kDefaultWatchHours);
    watch_every_->setPrefix(QStringLiteral("每 "));
    watch_every_->setSuffix(QStringLiteral(" 小时"));
    watch_own_items_ = design_edit(QStringLiteral("watch_own_items_edit"));
    watch_own_items_->setPlaceholderText(QStringLiteral("自己的宝贝: 链接或ID, 空格分隔"));
    watch_own_sales_ = design_edit(QStringLiteral("watch_own_sales_edit"));
    watch_own_sales_->setPlaceholderText(QStringLiteral("或自己的销量"));
    watch_own_sales_->setMaximumWidth(110);

    auto button = [this](const QString& name, const QString& text, auto slot) {
        auto* b = named(new QPushButton(text), name);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    run_watches_button_ = button(QStringLiteral("run_watches_button"), QStringLiteral("立即运行"),
                                 [this] { run_watches(true); });
    // Two rows, so that the keyword and the own items have room in the window's width.
    auto* entry_row = new QHBoxLayout;
    entry_row->addWidget(watch_keyword_, 1);
    entry_row->addWidget(watch_pages_);
    entry_row->addWidget(watch_every_);
    entry_row->addWidget(watch_own_sales_);
    auto* own_row = new QHBoxLayout;
    own_row->addWidget(watch_own_items_, 1);
    own_row->addWidget(button(QStringLiteral("add_watch_button"), QStringLiteral("添加关注"),
                              [this] { add_watch(); }));
    own_row->addWidget(button(QStringLiteral("remove_watch_button"), QStringLiteral("删除关注"),
                              [this] { remove_selected_watches(); }));
    own_row->addWidget(run_watches_button_);

    watches_list_ =
        report_list(QStringLiteral("watches_list"),
                    {QStringLiteral("ID"), QStringLiteral("关键词或链接"), QStringLiteral("页数"),
                     QStringLiteral("间隔"), QStringLiteral("自己的宝贝"),
                     QStringLiteral("上次运行"), QStringLiteral("上次读取")});
    const int widths[] = {40, 220, 50, 64, 200, 140, 64};
    for (int c = 0; c < 7; ++c) watches_list_->setColumnWidth(c, widths[c]);
    digest_view_ = named(new QPlainTextEdit, QStringLiteral("watch_digest_view"));
    digest_view_->setReadOnly(true);
    digest_view_->setPlaceholderText(QStringLiteral("选择一个关注, 这里显示它上次运行的摘要"));
    // The page's path is the user's folder: plain text, like every label.
    digest_path_ = named(new QLabel, QStringLiteral("watch_digest_path"));
    digest_path_->setTextFormat(Qt::PlainText);
    open_digest_button_ = button(QStringLiteral("open_digest_button"), QStringLiteral("打开摘要页"),
                                 [this] { open_digest(last_digest_page_); });
    open_digest_button_->setEnabled(false);
    auto* digest_row = new QHBoxLayout;
    digest_row->addWidget(open_digest_button_);
    digest_row->addWidget(digest_path_, 1);

    auto* lists = new QHBoxLayout;
    lists->addWidget(watches_list_, 3);
    lists->addWidget(digest_view_, 2);
    auto* layout = new QVBoxLayout(box);
    layout->addLayout(entry_row);
    layout->addLayout(own_row);
    layout->addLayout(lists);
    layout->addLayout(digest_row);
    return box;
}

HistoryPage::~HistoryPage() = default;

bool HistoryPage::saving() const {
    return save_box_->isChecked();
}

template <typename Work, typename Done>
void HistoryPage::run_store_job(Work work, Done done) {
    if (++busy_jobs_ == 1) set_busy(true);
    context_.background().run(this, std::move(work),
                              [this, done = std::move(done)](auto result) mutable {
                                  if (--busy_jobs_ == 0) set_busy(false);
                                  done(std::move(result));
                              });
}

void HistoryPage::set_busy(bool busy) {
    busy_line_->setVisible(busy);
    for (QPushButton* b : store_buttons_) b->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void HistoryPage::show_store_error(const QString& what, const std::string& error) {
    status_line_->setText(what + QStringLiteral(": ") + QString::fromUtf8(error));
}

void HistoryPage::save_read(const CompletedRead& read) {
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
    context_.background().run(
        this,
        [path = store_path_, saved = std::move(saved)] {
            ReadStore store(path);
            const auto id = store.save(saved);
            return Result{id.value_or(0), store.error()};
        },
        [this](const Result& result) {
            if (result.id != 0) {
                refresh();
            } else {
                show_store_error(QStringLiteral("读取结果未能保存"), result.error);
            }
            emit read_saved(result.id);
        });
}

void HistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (store_usable_) refresh();
}

void HistoryPage::refresh() {
    const int generation = ++listings_started_;
    run_store_job(
        [path = store_path_] {
            ReadStore store(path);
            return Listing::of(store);
        },
        [this, generation](const Listing& listing) { show_listing(listing, generation); });
}

void HistoryPage::show_listing(const Listing& listing, int generation) {
    if (generation < listing_shown_) return;
    listing_shown_ = generation;
    if (!listing.usable) {
        // The program works on; only saving is off.
        store_usable_ = false;
        save_box_->setChecked(false);
        save_box_->setEnabled(false);
        show_store_error(QStringLiteral("历史记录不可用, 读取结果不会保存"), listing.error);
        return;
    }
    if (!listing.error.empty()) {
        show_store_error(QStringLiteral("历史记录读取失败"), listing.error);
        return;
    }
    reads_ = listing.reads;
    reads_list_->setRowCount(static_cast<int>(reads_.size()));
    for (int r = 0; r < static_cast<int>(reads_.size()); ++r) {
        const SavedReadSummary& read = reads_[r];
        reads_list_->setItem(r, 0, cell(from_utf8(format_date_time(read.saved_at))));
        reads_list_->setItem(r, 1, cell(to_qstring(read.entry)));
        reads_list_->setItem(r, 2, cell(QString::number(read.rows), true));
        reads_list_->setItem(r, 3, cell(QString::number(read.failures), true));
    }
}

std::vector<ReadId> HistoryPage::selected_ids() const {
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
    if (ids.size() != 1) {
        context_.message_boxes().show_message(QStringLiteral("请选择一条历史记录"), kTitle,
                                              MessageBoxes::Icon::Information);
        return;
    }
    run_store_job([path = store_path_, ids] { return load_reads(path, ids); },
                  [this, failure, use = std::move(use)](LoadResult loaded) {
                      if (!loaded.error.empty())
                          show_store_error(failure, loaded.error);
                      else
                          use(std::move(loaded.reads.front()));
                  });
}

void HistoryPage::load_selected() {
    with_one_selected(QStringLiteral("载入失败"), [this](const SavedRead& read) {
        context_.rows().append(read.rows);
        context_.set_search_caption(read.caption);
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
                      if (!loaded.error.empty()) {
                          show_store_error(QStringLiteral("对比失败"), loaded.error);
                          return;
                      }
                      SavedRead& first = loaded.reads[0];
                      SavedRead& second = loaded.reads[1];
                      if (first.entry != second.entry) {
                          context_.message_boxes().show_message(
                              QStringLiteral("只能对比同一关键词的两次读取"), kTitle,
                              MessageBoxes::Icon::Information);
                          return;
                      }
                      if (second.ended_at < first.ended_at) std::swap(first, second);
                      show_comparison(first, second);
                  });
}

void HistoryPage::show_comparison(const SavedRead& first, const SavedRead& second) {
    const ReadComparison diff = compare_reads(first.rows, second.rows);
    comparison_ = shown_comparison(diff);

    comparison_list_->setRowCount(static_cast<int>(comparison_.rows.size()));
    for (int r = 0; r < static_cast<int>(comparison_.rows.size()); ++r) {
        for (int c = 0; c < static_cast<int>(comparison_.rows[r].size()); ++c) {
            const TableCell& value = comparison_.rows[r][c];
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
    if (ids.empty()) return;
    if (!context_.message_boxes().ask_yes_no(
            QStringLiteral("删除选中的 %1 条历史记录?").arg(ids.size()), kTitle,
            MessageBoxes::Icon::Question))
        return;
    struct Result {
        std::string error;  // of the first delete that failed
        Listing listing;    // after deleting
    };
    const int generation = ++listings_started_;
    run_store_job(
        [path = store_path_, ids] {
            ReadStore store(path);
            Result result;
            for (ReadId id : ids)
                if (!store.remove(id) && !store.error().empty() && result.error.empty())
                    result.error = store.error();
            result.listing = Listing::of(store);
            return result;
        },
        [this, generation](const Result& result) {
            show_listing(result.listing, generation);
            if (!result.error.empty()) show_store_error(QStringLiteral("删除失败"), result.error);
        });
}

void HistoryPage::export_selected() {
    with_one_selected(QStringLiteral("导出失败"), [this](const SavedRead& read) {
        exporter_.export_table(item_rows_table(read.rows),
                               file_stem(to_qstring(read.entry) + QLatin1Char(' ') +
                                         from_utf8(format_date_time(read.ended_at)).left(10)) +
                                   QStringLiteral(".xlsx"));
    });
}

void HistoryPage::export_comparison() {
    if (comparison_.columns.empty()) return;
    exporter_.export_table(comparison_, QStringLiteral("对比.xlsx"));
}

void HistoryPage::set_notifier(DesktopNotifier* notifier) {
    if (notifier_ != nullptr) disconnect(notifier_, nullptr, this, nullptr);
    notifier_ = notifier;
    if (notifier_ != nullptr)
        connect(notifier_, &DesktopNotifier::clicked, this, &HistoryPage::open_digest);
}

void HistoryPage::refresh_watches() {
    context_.background().run(
        this,
        [path = store_path_] {
            WatchStore store(path);
            return list_watches(store);
        },
        [this](const WatchList& list) { show_watches(list.watches, list.error); });
}

void HistoryPage::show_watches(const std::vector<Watch>& watches, const std::string& error) {
    if (!error.empty()) {
        show_store_error(QStringLiteral("关注的关键词读取失败"), error);
        return;
    }
    // The selection follows its watch, not its line.
    WatchId selected = 0;
    const int current = watches_list_->currentRow();
    if (current >= 0 && current < static_cast<int>(watches_.size()))
        selected = watches_[static_cast<std::size_t>(current)].id;
    watches_ = watches;
    watches_list_->setRowCount(static_cast<int>(watches_.size()));
    for (int r = 0; r < static_cast<int>(watches_.size()); ++r) {
        const Watch& watch = watches_[static_cast<std::size_t>(r)];
        watches_list_->setItem(r, 0, cell(QString::number(watch.id), true));
        watches_list_->setItem(r, 1, cell(to_qstring(watch.entry)));
        watches_list_->setItem(r, 2, cell(QString::number(watch.pages), true));
        watches_list_->setItem(r, 3, cell(QStringLiteral("%1 小时").arg(watch.every_hours), true));
        watches_list_->setItem(r, 4, cell(own_items_text(watch)));
        watches_list_->setItem(
            r, 5, cell(watch.last_run ? from_utf8(format_date_time(*watch.last_run)) : QString()));
        watches_list_->setItem(
            r, 6,
            cell(watch.last_read_id > 0 ? QString::number(watch.last_read_id) : QString(), true));
        if (watch.id == selected) watches_list_->selectRow(r);
    }
    show_watch_digest();
}

void HistoryPage::show_watch_digest() {
    const int row = watches_list_->currentRow();
    if (row < 0 || row >= static_cast<int>(watches_.size()) ||
        watches_list_->selectionModel()->selectedRows().isEmpty())
        return;
    const Watch& watch = watches_[static_cast<std::size_t>(row)];
    const QString text = last_digest_text(watch);
    digest_view_->setPlainText(text.isEmpty() ? QStringLiteral("还没有运行过") : text);
}

void HistoryPage::add_watch() {
    Watch watch;
    const QString entry = watch_keyword_->text().trimmed();
    if (entry.isEmpty()) {
        context_.message_boxes().show_message(QStringLiteral("请输入要关注的关键词或搜索链接"),
                                              kTitle, MessageBoxes::Icon::Information);
        return;
    }
    watch.entry = to_text(entry);
    watch.pages = watch_pages_->value();
    watch.every_hours = watch_every_->value();
    static const QRegularExpression kSeparators(QStringLiteral("[\\s,，]+"));
    for (const QString& given : watch_own_items_->text().split(kSeparators, Qt::SkipEmptyParts)) {
        const Text text = to_text(given);
        const Text id = is_item_id(text) ? text : item_id_from_link(text);
        if (!is_item_id(id)) {
            context_.message_boxes().show_message(QStringLiteral("不是宝贝链接或宝贝ID: ") + given,
                                                  kTitle, MessageBoxes::Icon::Information);
            return;
        }
        watch.own_ids.push_back(id);
    }
    const QString sales = watch_own_sales_->text().trimmed();
    if (!sales.isEmpty()) {
        bool number = false;
        const qlonglong value = sales.toLongLong(&number);
        if (!number || value < 0 || !watch.own_ids.empty()) {
            context_.message_boxes().show_message(
                QStringLiteral("自己的销量是一个数, 只在没有填写自己的宝贝时使用"), kTitle,
                MessageBoxes::Icon::Information);
            return;
        }
        watch.own_sales = value;
    }
    struct Result {
        std::string error;
        WatchList list;
    };
    context_.background().run(
        this,
        [path = store_path_, watch] {
            WatchStore store(path);
            Result result;
            if (!store.add(watch)) result.error = store.error();
            result.list = list_watches(store);
            return result;
        },
        [this](const Result& result) {
            if (!result.error.empty()) {
                show_store_error(QStringLiteral("关注未能添加"), result.error);
                return;
            }
            watch_keyword_->clear();
            watch_own_items_->clear();
            watch_own_sales_->clear();
            show_watches(result.list.watches, result.list.error);
        });
}

void HistoryPage::remove_selected_watches() {
    std::vector<WatchId> ids;
    for (const QModelIndex& index : watches_list_->selectionModel()->selectedRows())
        if (index.row() < static_cast<int>(watches_.size()))
            ids.push_back(watches_[static_cast<std::size_t>(index.row())].id);
    if (ids.empty()) return;
    if (!context_.message_boxes().ask_yes_no(
            QStringLiteral("不再关注选中的 %1 个关键词? 已保存的读取结果会保留").arg(ids.size()),
            kTitle, MessageBoxes::Icon::Question))
        return;
    context_.background().run(
        this,
        [path = store_path_, ids] {
            WatchStore store(path);
            for (WatchId id : ids) store.remove(id);
            return list_watches(store);
        },
        [this](const WatchList& list) { show_watches(list.watches, list.error); });
}

void HistoryPage::run_watches(bool all) {
    if (watches_running_) return;
    watches_running_ = true;
    run_watches_button_->setEnabled(false);
    struct Result {
        WatchRunReport report;
        std::string error;
        QString page;
        WatchList list;
    };
    WatchRunOptions options;
    options.all = all;
    options.now = context_.now();
    options.words = [](const Failure& failure) {
        return failure_reason_text(failure).toStdString();
    };
    context_.background().run(
        this,
        [path = store_path_, options] {
            Result result;
            if (delist::run_watches(path, options, result.report, result.error) &&
                !result.report.digests.empty()) {
                // Beside the saved reads, where the window finds them again.
                std::string page_error;
                const auto page = write_digest_page(path.parent_path() / "digests",
                                                    result.report.digests, options.now, page_error);
                if (page)
                    result.page = QString::fromStdString(page->string());
                else
                    result.error = page_error;
            }
            WatchStore store(path);
            result.list = list_watches(store);
            return result;
        },
        [this](const Result& result) {
            watches_running_ = false;
            run_watches_button_->setEnabled(true);
            show_watches(result.list.watches, result.list.error);
            show_run(result.report, result.error, result.page);
            emit watches_run_finished();
        });
}

void HistoryPage::show_run(const WatchRunReport& report, const std::string& error,
                           const QString& page) {
    if (report.digests.empty() && error.empty()) return;
    if (!error.empty()) show_store_error(QStringLiteral("关注的关键词运行失败"), error);
    if (report.digests.empty()) return;
    digest_view_->setPlainText(from_utf8(digest_text(report.digests)));
    refresh();
    if (page.isEmpty()) return;
    last_digest_page_ = page;
    digest_path_->setText(page);
    open_digest_button_->setEnabled(true);
    if (notifier_ == nullptr) return;
    for (const WatchDigest& digest : report.digests)
        for (const WatchAlert& alert : digest.alerts)
            notifier_->notify(page, QStringLiteral("关注: ") + to_qstring(digest.entry),
                              to_qstring(alert.text));
}

void HistoryPage::open_digest(const QString& page) {
    if (!page.isEmpty()) context_.open_url(QUrl::fromLocalFile(page));
}

}  // namespace delist
