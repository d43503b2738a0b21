/*
 * Manages keyword watches: a form to add one, a table of stored watches, a view of the selected
 * watch's last digest and a status line, over a WatchStore at store_path_. Each store access runs
 * as a background job that opens its own WatchStore from the path and ends by listing the watches
 * again, so the completion callback redraws the table through show_watches. run_watches runs due
 * watches, or all of them from the button, then due rank reads, and writes a digest page into a
 * digests folder beside the store. It then shows the run's words and passes each alert to the
 * desktop notifier, whose clicks open that page. A timer calls run_watches while the page exists,
 * and showEvent reloads the list.
 */
#include "shell/watch_page.hpp"

#include <QHBoxLayout>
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

#include "market/item_id.hpp"
#include "shell/design_controls.hpp"
#include "shell/desktop_notifier.hpp"
#include "shell/failure_text.hpp"
#include "shell/page_context.hpp"
#include "shell/qt_text.hpp"
#include "store/digest_page.hpp"
#include "store/rank_watch.hpp"
#include "store/watch_run.hpp"

namespace delist {

namespace {

// Caption of every message box this page opens.
const QString kTitle = QStringLiteral("关键词监控");
// Items of each kind a digest lists by name.
constexpr std::size_t kListedItems = 5;

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text);
}

// Each cell repeats its text as a tooltip, so text cut off by the column widths can still be read.
QTableWidgetItem* cell(const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setToolTip(text);
    return item;
}

// A listing carried from a background job to its callback; error is set only when store.list()
// fails, and watches then stays empty.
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
    // A sales figure is shown instead of ids when present; add_watch refuses both together.
    if (watch.own_sales) return QStringLiteral("销量 %1").arg(*watch.own_sales);
    QStringList ids;
    for (const std::string& id : watch.own_ids) ids << from_utf8(id);
    return ids.join(QLatin1Char(' '));
}

// "  换了时段 123: 2026-12-14 10:00:00 -> 2026-12-15 09:00:00, 销量 +5" for the first few.
void list_items(QString& text, const Json& items, const QString& what) {
    std::size_t told = 0;
    for (const Json& item : items) {
        // told is compared before it increments, so items 0 to 4 are listed and the sixth ends the
        // loop: 8 moved items list 5 and then say 3 more.
        if (told++ == kListedItems) {
            text +=
                QStringLiteral("  …… 另有 %1 个%2\n").arg(items.size() - kListedItems).arg(what);
            break;
        }
        text += QStringLiteral("  %1 %2: ").arg(what, from_utf8(item.value("item_id", "")));
        // Items with an old delist time are written as moves with their sales change; any other
        // item shows its one delist time and sales.
        if (item.contains("old_delist_time")) {
            const int change = item.value("sales_change", 0);
            text += QStringLiteral("%1 -> %2, 销量 %3%4\n")
                        .arg(from_utf8(item.value("old_delist_time", "")),
                             from_utf8(item.value("new_delist_time", "")),
                             change >= 0 ? QStringLiteral("+") : QString())
                        .arg(change);
        } else {
            text += QStringLiteral("%1 下架, 销量 %2\n")
                        .arg(from_utf8(item.value("delist_time", "")))
                        .arg(item.value("sales", 0));
        }
    }
}

std::size_t count_of(const Json& watch, const char* key) {
    // A missing key or a non-array counts as zero, so a digest lacking a section reads as none of
    // that kind.
    return watch.contains(key) && watch[key].is_array() ? watch[key].size() : 0;
}

// One watch's run in the window's words, from its digest as the store keeps it.
QString digest_words(const Json& watch) {
    QString text = QStringLiteral("关注 %1 “%2”: ")
                       .arg(watch.value("id", 0))
                       .arg(from_utf8(watch.value("keyword", "")));
    const Json& read_id = watch.contains("read_id") ? watch["read_id"] : Json();
    const Json& previous = watch.contains("previous_read_id") ? watch["previous_read_id"] : Json();
    // No integer read id means the watch read nothing; no previous one means a first read, so
    // counts and item lists are written only when both exist.
    if (!read_id.is_number_integer()) return text + QStringLiteral("没有读到\n");
    text += QStringLiteral("读取 %1").arg(read_id.get<std::int64_t>());
    if (!previous.is_number_integer())
        return text + QStringLiteral(", 第一次读取, 还没有可对比的\n");
    text +=
        QStringLiteral(", 与读取 %1 相比: 新出现 %2 个, 已消失 %3 个, 换了时段 %4 个, 提醒 %5 条\n")
            .arg(previous.get<std::int64_t>())
            .arg(count_of(watch, "new"))
            .arg(count_of(watch, "gone"))
            .arg(count_of(watch, "moved"))
            .arg(count_of(watch, "alerts"));
    if (watch.contains("alerts") && watch["alerts"].is_array()) {
        for (const Json& alert : watch["alerts"])
            text += QStringLiteral("  提醒: ") + from_utf8(alert.value("text", "")) + '\n';
    }
    // Sections are listed in a fixed order: moved items, then new ones, then gone ones.
    if (count_of(watch, "moved") > 0) list_items(text, watch["moved"], QStringLiteral("换了时段"));
    if (count_of(watch, "new") > 0) list_items(text, watch["new"], QStringLiteral("新出现"));
    if (count_of(watch, "gone") > 0) list_items(text, watch["gone"], QStringLiteral("已消失"));
    return text;
}

// A run's digests in the window's words: each watch, the rows it read and what went wrong.
QString run_words(const std::vector<WatchDigest>& digests) {
    // An empty list of digests means no watch was due in this run.
    if (digests.empty()) return QStringLiteral("没有到期的关注\n");
    QString text;
    for (const WatchDigest& digest : digests) {
        // Going through watch_digest_json makes a fresh run read exactly like a digest read back
        // from the store by last_digest_text.
        text += digest_words(watch_digest_json(digest));
        // Row counts appear only for watches that produced a read.
        if (digest.read_id > 0) text += QStringLiteral("  读到 %1 行\n").arg(digest.rows);
        if (!digest.problem.empty())
            text += QStringLiteral("  ") + from_utf8(digest.problem) + '\n';
    }
    return text;
}

// The digest of a watch's last run as the store keeps it.
QString last_digest_text(const Watch& watch) {
    const Json json = read_json<Json>(watch.last_digest).value;
    // Anything that is not an object with an id gives an empty text, which show_watch_digest turns
    // into the never-run message.
    if (!json.is_object() || !json.contains("id")) return {};
    return digest_words(json);
}

}  // namespace

WatchPage::WatchPage(PageContext& context, const std::filesystem::path& store_path)
    : context_(context), store_path_(store_path) {
    setObjectName(QStringLiteral("watch_page"));
    status_line_ = named(new QLabel, QStringLiteral("watch_status"));
    status_line_->setWordWrap(true);
    status_line_->setTextFormat(Qt::PlainText);
    watch_keyword_ = design_edit(QStringLiteral("watch_keyword_edit"));
    watch_keyword_->setPlaceholderText(QStringLiteral("关键词或搜索链接"));
    watch_pages_ = named(new QSpinBox, QStringLiteral("watch_pages_box"));
    watch_pages_->setRange(2, 6);
    watch_pages_->setSuffix(QStringLiteral(" 页"));
    watch_every_ = named(new QSpinBox, QStringLiteral("watch_every_box"));
    // From 1 hour up to 24 * 366 = 8784 hours.
    watch_every_->setRange(1, 24 * 366);
    watch_every_->setValue(kDefaultWatchHours);
    watch_every_->setPrefix(QStringLiteral("每 "));
    watch_every_->setSuffix(QStringLiteral(" 小时"));
    // 0 is off: a watch reads ranks only when the seller asks for it.
    watch_rank_every_ = named(new QSpinBox, QStringLiteral("watch_rank_every_box"));
    watch_rank_every_->setRange(0, 24 * 7);
    watch_rank_every_->setPrefix(QStringLiteral("排名每 "));
    watch_rank_every_->setSuffix(QStringLiteral(" 小时"));
    // Shows the off text in place of 0 in the box.
    watch_rank_every_->setSpecialValueText(QStringLiteral("不读排名"));
    watch_rank_every_->setToolTip(
        QStringLiteral("每隔几小时只读取搜索结果页, 记下每件宝贝的排名 (每页一次请求); "
                       "自己的宝贝每天记一次销量。移动下架时段后, “上下架计划”的“效果”"
                       "靠这些排名判断移动有没有帮助。每小时一次最准。"));
    watch_own_items_ = design_edit(QStringLiteral("watch_own_items_edit"));
    watch_own_items_->setPlaceholderText(QStringLiteral("自己的宝贝: 链接或ID, 空格分隔"));
    watch_own_sales_ = design_edit(QStringLiteral("watch_own_sales_edit"));
    watch_own_sales_->setPlaceholderText(QStringLiteral("或自己的销量"));
    watch_own_sales_->setMaximumWidth(110);

    // Names a button, connects its click to the given slot with this page as context, and returns
    // it for placing.
    auto button = [this](const QString& name, const QString& text, auto slot) {
        auto* b = named(new QPushButton(text), name);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    // true runs every watch whether due or not; the timer passes false.
    run_watches_button_ = button(QStringLiteral("run_watches_button"), QStringLiteral("立即运行"),
                                 [this] { run_watches(true); });
    // Two rows, so that the keyword and the own items have room in the window's width.
    auto* entry_row = new QHBoxLayout;
    entry_row->addWidget(watch_keyword_, 1);
    entry_row->addWidget(watch_pages_);
    entry_row->addWidget(watch_every_);
    entry_row->addWidget(watch_rank_every_);
    entry_row->addWidget(watch_own_sales_);
    auto* own_row = new QHBoxLayout;
    own_row->addWidget(watch_own_items_, 1);
    own_row->addWidget(button(QStringLiteral("add_watch_button"), QStringLiteral("添加关注"),
                              [this] { add_watch(); }));
    own_row->addWidget(button(QStringLiteral("remove_watch_button"), QStringLiteral("删除关注"),
                              [this] { remove_selected_watches(); }));
    own_row->addWidget(run_watches_button_);

    watches_list_ = report_list(
        QStringLiteral("watches_list"),
        {QStringLiteral("ID"), QStringLiteral("关键词或链接"), QStringLiteral("页数"),
         QStringLiteral("间隔"), QStringLiteral("自己的宝贝"), QStringLiteral("上次运行"),
         QStringLiteral("上次读取"), QStringLiteral("排名间隔")});
    // One width per header above; the loop bound of 8 must match both.
    const int widths[] = {40, 220, 50, 64, 200, 140, 64, 64};
    for (int c = 0; c < 8; ++c) watches_list_->setColumnWidth(c, widths[c]);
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
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(entry_row);
    layout->addLayout(own_row);
    layout->addLayout(lists, 1);
    layout->addLayout(digest_row);
    layout->addWidget(status_line_);

    connect(watches_list_, &QTableWidget::itemSelectionChanged, this,
            &WatchPage::show_watch_digest);
    // Due watches run while the window is open, as the timer of the system would run them.
    watch_timer_ = new QTimer(this);
    // The timer only sets how often the check happens; with all false, run_watches decides which
    // watches are due.
    watch_timer_->setInterval(kWatchCheckEveryMs);
    connect(watch_timer_, &QTimer::timeout, this, [this] { run_watches(false); });
    watch_timer_->start();
    // The first listing is asynchronous; the table fills when the job returns.
    refresh_watches();
}

WatchPage::~WatchPage() = default;

// delist-cli may have run the watches meanwhile: their list and digests are read again.
void WatchPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh_watches();
}

void WatchPage::show_store_error(const QString& what, const std::string& error, bool asked) {
    // Every store failure reaches the status line, but only calls with asked true also raise a box
    // with the raw error, so timer and refresh failures stay quiet.
    const QString text = store_failure_text(what);
    status_line_->setText(text);
    if (asked) context_.message_boxes().show_failure(text, kTitle, from_utf8(error));
}

void WatchPage::set_notifier(DesktopNotifier* notifier) {
    // The old notifier is disconnected first, so a replaced one no longer opens digests; a null
    // notifier turns desktop notices off.
    if (notifier_ != nullptr) disconnect(notifier_, nullptr, this, nullptr);
    notifier_ = notifier;
    if (notifier_ != nullptr)
        connect(notifier_, &DesktopNotifier::clicked, this, &WatchPage::open_digest);
}

void WatchPage::refresh_watches() {
    context_.background().run(
        this,
        [path = store_path_] {
            WatchStore store(path);
            return list_watches(store);
        },
        [this](const WatchList& list) { show_watches(list.watches, list.error); });
}

void WatchPage::show_watches(const std::vector<Watch>& watches, const std::string& error) {
    if (!error.empty()) {
        show_store_error(QStringLiteral("关注的关键词无法读取"), error);
        return;
    }
    // The selection follows its watch, not its line.
    WatchId selected = 0;
    // The id is taken from the old watches_ before it is replaced, then the row with that id is
    // selected again wherever it moved.
    const int current = watches_list_->currentRow();
    if (current >= 0 && current < static_cast<int>(watches_.size()))
        selected = watches_[static_cast<std::size_t>(current)].id;
    watches_ = watches;
    // Row count follows the new list and every cell of every row is replaced, so no text from a
    // removed watch survives.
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
        watches_list_->setItem(
            r, 7,
            cell(watch.rank_every_hours > 0 ? QStringLiteral("%1 小时").arg(watch.rank_every_hours)
                                            : QString(),
                 true));
        if (watch.id == selected) watches_list_->selectRow(r);
    }
    // With no row reselected, show_watch_digest returns early and the view keeps its text.
    show_watch_digest();
}

void WatchPage::show_watch_digest() {
    const int row = watches_list_->currentRow();
    // A current row alone is not enough; with no selected row the view is left unchanged.
    if (row < 0 || row >= static_cast<int>(watches_.size()) ||
        watches_list_->selectionModel()->selectedRows().isEmpty())
        return;
    const Watch& watch = watches_[static_cast<std::size_t>(row)];
    const QString text = last_digest_text(watch);
    digest_view_->setPlainText(text.isEmpty() ? QStringLiteral("还没有运行过") : text);
}

void WatchPage::add_watch() {
    Watch watch;
    const QString entry = watch_keyword_->text().trimmed();
    // An empty or all-space entry stops here with a message and nothing is stored.
    if (entry.isEmpty()) {
        context_.message_boxes().show_message(QStringLiteral("请输入要关注的关键词或搜索链接"),
                                              kTitle, MessageBoxes::Icon::Information);
        return;
    }
    watch.entry = to_text(entry);
    watch.pages = watch_pages_->value();
    watch.every_hours = watch_every_->value();
    watch.rank_every_hours = watch_rank_every_->value();
    // Own items may be split by whitespace, ASCII commas or full-width commas.
    static const QRegularExpression kSeparators(QStringLiteral("[\\s,，]+"));
    for (const QString& given : watch_own_items_->text().split(kSeparators, Qt::SkipEmptyParts)) {
        const Text text = to_text(given);
        // A piece is kept when it is an id itself or a link that yields one; the first piece that
        // does neither stops the add with a message naming it.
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
        // Sales must be a non-negative whole number and are refused when own items were given, so
        // a stored watch never holds both.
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
            // The list is read even after a failed add, but the callback then shows only the
            // error.
            result.list = list_watches(store);
            return result;
        },
        [this](const Result& result) {
            if (!result.error.empty()) {
                show_store_error(QStringLiteral("关注没有添加"), result.error, true);
                return;
            }
            // Inputs are cleared only after a successful add, so a failed one keeps the seller's
            // entry for another try.
            watch_keyword_->clear();
            watch_own_items_->clear();
            watch_own_sales_->clear();
            show_watches(result.list.watches, result.list.error);
        });
}

void WatchPage::remove_selected_watches() {
    std::vector<WatchId> ids;
    for (const QModelIndex& index : watches_list_->selectionModel()->selectedRows())
        if (index.row() < static_cast<int>(watches_.size()))
            ids.push_back(watches_[static_cast<std::size_t>(index.row())].id);
    if (ids.empty()) return;
    // Nothing is removed unless the seller confirms.
    if (!context_.message_boxes().ask_yes_no(
            QStringLiteral("不再关注选中的 %1 个关键词? 已保存的读取结果会保留").arg(ids.size()),
            kTitle, MessageBoxes::Icon::Question))
        return;
    context_.background().run(
        this,
        [path = store_path_, ids] {
            WatchStore store(path);
            for (WatchId id : ids) store.remove(id);
            // The table afterwards comes from a fresh listing, so it shows whatever the store
            // holds after the removals.
            return list_watches(store);
        },
        [this](const WatchList& list) { show_watches(list.watches, list.error); });
}

void WatchPage::run_watches(bool all) {
    // Keeps timer ticks and the button from starting a second run while one is in flight; the
    // callback clears it.
    if (watches_running_) return;
    watches_running_ = true;
    run_watches_button_->setEnabled(false);
    struct Result {
        WatchRunReport report;
        std::string error;
        QString page;
        WatchList list;
        std::vector<RankWatchResult> ranks;
    };
    WatchRunOptions options;
    options.all = all;
    // Read once here and shared by the watch run, the digest page and the rank reads.
    options.now = context_.now();
    // Failures are turned into the window's wording as a std::string so the job can carry them
    // out.
    options.words = [](const Failure& failure) {
        return failure_reason_text(failure).toStdString();
    };
    context_.background().run(
        this,
        [path = store_path_, options]() mutable {
            Result result;
            // The run's reads end with the job: closing the window does not wait for them.
            options.cancel = current_cancel_flag();
            // The digest page is written only when the run succeeded with digests; a write failure
            // becomes the run's error while the digests are still shown.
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
            // The rank reads that are due, as the timer's run takes them.
            std::string rank_error;
            // Rank reads run even after a failed watch run; their error is kept only when none was
            // recorded before, so the first failure is the one reported.
            if (!run_rank_watches(path, options, result.ranks, rank_error) && result.error.empty())
                result.error = rank_error;
            WatchStore store(path);
            result.list = list_watches(store);
            return result;
        },
        [this](const Result& result) {
            // The flag and button are reset before anything else in the callback, so the next
            // timer tick can run again.
            watches_running_ = false;
            run_watches_button_->setEnabled(true);
            show_watches(result.list.watches, result.list.error);
            show_run(result.report, result.error, result.page);
            // Comes after show_run, so when ranks were read its summary replaces any store error
            // on the status line.
            show_rank_run(result.ranks);
            emit watches_run_finished();
        });
}

void WatchPage::show_rank_run(const std::vector<RankWatchResult>& results) {
    if (results.empty()) return;
    int kept = 0;
    // With 4 results of which 3 were saved, the line reports 3 kept and then 1 not kept.
    for (const RankWatchResult& result : results) kept += result.saved ? 1 : 0;
    QString text = QStringLiteral("排名: %1 个关注记下了排名").arg(kept);
    if (kept < static_cast<int>(results.size()))
        text += QStringLiteral(", %1 个没有记下 (搜索页没有读到或数据文件无法写入), 下次再试")
                    .arg(results.size() - static_cast<std::size_t>(kept));
    status_line_->setText(text);
}

void WatchPage::show_run(const WatchRunReport& report, const std::string& error,
                         const QString& page) {
    // With no digest and no error there is nothing to report, and the view keeps the selected
    // watch's digest.
    if (report.digests.empty() && error.empty()) return;
    if (!error.empty()) show_store_error(QStringLiteral("关注的关键词没有运行"), error);
    if (report.digests.empty()) return;
    digest_view_->setPlainText(run_words(report.digests));
    // Without a written page the run's words stay in the view, but the button and path keep the
    // previous page.
    if (page.isEmpty()) return;
    last_digest_page_ = page;
    digest_path_->setText(page);
    open_digest_button_->setEnabled(true);
    if (notifier_ == nullptr) return;
    // One desktop notice per alert, each carrying the page path, so a click reaches open_digest
    // with that page.
    for (const WatchDigest& digest : report.digests)
        for (const WatchAlert& alert : digest.alerts)
            notifier_->notify(page, QStringLiteral("关注: ") + to_qstring(digest.entry),
                              to_qstring(alert.text));
}

void WatchPage::open_digest(const QString& page) {
    // An empty path opens nothing.
    if (!page.isEmpty()) context_.open_url(QUrl::fromLocalFile(page));
}

}  // namespace delist
