/*
 * Turns the page's inputs into a slot ranking or a plan and shows it on the heat map, the table
 * and the status line. generate snapshots the rows, the clock, the traffic curve and the options
 * into a Request. Typed sales go straight to present; links fan out through look_up to one
 * background job each, gathered in a shared LookUps until looked_up makes own items of them.
 * present runs the recommendation, records what it was made from and fills the views, and finish
 * ends a press by emitting generated. busy_ keeps a second press out while jobs run, and
 * rows_unchanged_ together with data_list_changed marks an answer stale when the data list
 * changes.
 */
#include "shell/recommend_page.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "act/seller_access.hpp"
#include "analysis/distribution.hpp"
#include "analysis/heat_map_picture.hpp"
#include "analysis/precise.hpp"
#include "shell/design_controls.hpp"
#include "shell/failure_text.hpp"
#include "shell/file_exporter.hpp"
#include "shell/page_context.hpp"
#include "shell/qt_text.hpp"
#include "shell/settings_page.hpp"
#include "shell/slot_heat_map.hpp"
#include "shell/traffic_chart.hpp"
#include "store/recommendation_table.hpp"
#include "store/saved_reads.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

// Every cell of both table layouts is made here, so none of them can be edited in place.
QStandardItem* cell(const QString& text) {
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    // The whole text also where the column is too narrow for it.
    item->setToolTip(text);
    return item;
}

// Fixed-point text, right-aligned: 0.81234 with 3 decimals shows as 0.812, and a rank or hour with
// 0 decimals shows as a whole number.
QStandardItem* number_cell(double value, int decimals) {
    QStandardItem* item = cell(QString::number(value, 'f', decimals));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Empty when the slot has no strongest competitor. Otherwise the competitor's name is followed by
// its sales, which are read directly, so sales must be present whenever strongest is set.
QString strongest_text(const SlotScore& slot) {
    if (!slot.strongest) return {};
    return QStringLiteral("%1 (%2)")
        .arg(to_qstring(competitor_name(*slot.strongest)))
        .arg(*slot.strongest->sales);
}

// The eleven cells in the order of the list model's header labels. item fills the last column and
// is empty when a plain ranking is shown, so the two orders must change together.
QList<QStandardItem*> slot_cells(int rank, const SlotScore& slot, const QString& item) {
    return {number_cell(rank, 0),
            cell(to_qstring(format_date(slot.relist_at))),
            cell(to_qstring(weekday_text(slot.weekday))),
            number_cell(slot.hour, 0),
            number_cell(slot.score, 3),
            number_cell(slot.traffic_share, 2),
            number_cell(slot.stronger, 0),
            number_cell(slot.weaker, 0),
            cell(strongest_text(slot)),
            cell(to_qstring(format_date_time(slot.relist_at))),
            cell(item)};
}

// Describes one own item for the table's last column, skipping every empty part. The link line
// comes first, then the title, nick and id when known, then the sales always, and the current
// delist time when known.
QString own_item_text(int line, const OwnItemSales& own, const Text& title) {
    QString text = QStringLiteral("第%1行").arg(line);
    if (!title.empty()) text += QLatin1Char(' ') + to_qstring(title);
    if (!own.nick.empty()) text += QLatin1Char(' ') + to_qstring(own.nick);
    if (!own.item_id.empty()) text += QStringLiteral(" id ") + to_qstring(own.item_id);
    text += QStringLiteral(" 销量 %1").arg(own.sales);
    if (!own.delist_time.empty())
        text += QStringLiteral(", 现在 %1 下架").arg(to_qstring(own.delist_time));
    return text;
}

QString slot_text(const SlotScore& slot) {
    return QStringLiteral("%1 %2 %3点")
        .arg(to_qstring(date_key(slot.relist_at)), to_qstring(weekday_text(slot.weekday)))
        .arg(slot.hour);
}

// Where the item delists now against the slot recommended for it.
QString current_text(const CurrentSlot& current, const SlotScore& recommended) {
    QString text = QStringLiteral("现在在 %1 %2点下架")
                       .arg(to_qstring(weekday_text(current.score.weekday)))
                       .arg(current.score.hour);
    // A rank above 0 is the current slot's place in the ranking; any other rank means its hour was
    // excluded and it was never ranked.
    text += current.rank > 0 ? QStringLiteral(" (排第 %1, 分数 %2)")
                                   .arg(current.rank)
                                   .arg(current.score.score, 0, 'f', 3)
                             : QStringLiteral(" (排除的小时)");
    // The gain is the recommended score minus the current one: 0.812 against 0.650 reads as 0.162.
    return text + QStringLiteral(", 推荐的时段多 %1 分")
                      .arg(recommended.score - current.score.score, 0, 'f', 3);
}

// How the data list's rows went into the slots, and how old they are.
QString rows_text(const Recommendation& r, const ItemRows& rows, const DateTime& now) {
    // Both counts come from the recommendation's placement: competitors placed by delist weekday
    // and hour, and those left out for lacking a readable delist time.
    QString text = QStringLiteral("%1 个对手按下架的星期和小时放入时段").arg(r.placement.placed);
    if (r.placement.unplaced > 0)
        text += QStringLiteral(", %1 个没有可读的下架时间, 未计入").arg(r.placement.unplaced);
    // Warns only when the newest listing in the rows is more than kSlotDays days old as measured
    // against now. Rows with no listing give no age and no warning.
    if (const auto listed = latest_listing(rows)) {
        const int age = read_age_days(*listed, now);
        if (age > kSlotDays)
            text += QStringLiteral("; 数据大约是 %1 天前读取的, 对手可能已经换了时段").arg(age);
    }
    return text;
}

// Maps the command line's column keys to the window's own titles. A key not in the map keeps its
// raw name, so a new column still exports, only under its key.
QString export_column_title(const std::string& column) {
    static const std::map<std::string, QString> kTitles = {
        {"item", QStringLiteral("宝贝 (行)")},
        {"own_sales", QStringLiteral("自己的销量")},
        {"rank", QStringLiteral("排名")},
        {"date", QStringLiteral("日期")},
        {"weekday", QStringLiteral("星期")},
        {"hour", QStringLiteral("小时")},
        {"score", QStringLiteral("分数")},
        {"traffic_share", QStringLiteral("流量占比%")},
        {"weekday_factor", QStringLiteral("星期系数")},
        {"competition", QStringLiteral("对手分量")},
        {"stronger", QStringLiteral("强于自己")},
        {"weaker", QStringLiteral("弱于自己")},
        {"unknown", QStringLiteral("销量未知")},
        {"strongest_nick", QStringLiteral("最强对手")},
        {"strongest_sales", QStringLiteral("最强对手销量")},
        {"relist_at", QStringLiteral("重新上架时间 (北京时间)")}};
    const auto found = kTitles.find(column);
    return found != kTitles.end() ? found->second : QString::fromStdString(column);
}

// The shop's items on sale as read for "从店铺读取".
struct ShopItems {
    // Filled in step with titles, so index i of one matches index i of the other; both stay empty
    // when error is set.
    std::vector<std::string> ids;
    std::vector<Text> titles;  // of the ids, in their order
    QString error;             // with what to do
    bool refused = false;      // the platform refused the session
};

// Runs in a background job: opens the seller's shop from the data directory and nick, then asks it
// for the items on sale. A missing shop yields an error asking for a shop choice when several are
// authorized, or the no-session text otherwise. A failed listing copies its text and whether the
// session was refused.
ShopItems read_shop_items(const std::filesystem::path& data_dir, const std::string& nick) {
    ShopItems read;
    SellerShop opened = open_seller_shop(data_dir, nick);
    if (!opened.shop) {
        read.error = opened.choice_needed
                         ? QStringLiteral("已授权多个店铺: 请先在“上下架计划”页选择店铺")
                         : no_session_text();
        return read;
    }
    ShopFailure failure;
    const std::optional<std::vector<ShopItem>> items = opened.shop->on_sale_items(failure);
    if (!items) {
        read.error = shop_failure_text(failure);
        read.refused = failure.session_refused;
        return read;
    }
    // Only item ids go into the look-ups' requests.
    for (const ShopItem& item : *items)
        if (is_item_id(text_of_utf8(item.id))) {
            read.ids.push_back(item.id);
            read.titles.push_back(item.title);
        }
    return read;
}

}  // namespace

// Builds every widget, lays out the inputs and traffic curve beside the heat map with the status
// and table beneath, and connects the buttons, shortcuts and data-list signals. Nothing is
// computed until a press.
RecommendPage::RecommendPage(PageContext& context, const SettingsPage& settings,
                             FileExporter& exporter)
    : context_(context), settings_(settings), exporter_(exporter) {
    links_ = named(new QPlainTextEdit, QStringLiteral("recommend_links"));
    links_->setPlaceholderText(QStringLiteral("http://item.taobao.com/item.htm?id=..."));
    links_->setLineWrapMode(QPlainTextEdit::NoWrap);
    links_->setFixedHeight(56);
    own_sales_ = named(new QLineEdit, QStringLiteral("recommend_own_sales"));
    own_sales_->setPlaceholderText(QStringLiteral("只有一件宝贝时"));
    excluded_hours_ = named(new QLineEdit, QStringLiteral("recommend_excluded_hours"));
    excluded_hours_->setPlaceholderText(QStringLiteral("例如 0-7,13"));
    min_gap_ = named(new QSpinBox, QStringLiteral("recommend_min_gap"));
    min_gap_->setRange(1, kSlotCount / 2);
    min_gap_->setValue(1);
    generate_button_ =
        named(new QPushButton(QStringLiteral("生成建议")), QStringLiteral("recommend_button"));
    shop_button_ = named(new QPushButton(QStringLiteral("从店铺读取")),
                         QStringLiteral("recommend_shop_button"));
    shop_button_->setToolTip(QStringLiteral("把店铺里在售的宝贝填入链接框 (需要在“账户”页授权)"));
    source_line_ = named(new QLabel, QStringLiteral("recommend_source"));
    source_line_->setTextFormat(Qt::PlainText);
    source_line_->setWordWrap(true);
    status_ = named(new QLabel, QStringLiteral("recommend_status"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    heat_map_ = named(new SlotHeatMap, QStringLiteral("recommend_heat_map"));
    traffic_ = named(new TrafficChart, QStringLiteral("traffic_chart"));
    traffic_reset_ =
        named(new QPushButton(QStringLiteral("恢复默认")), QStringLiteral("traffic_reset"));
    list_ = named(new QTableView, QStringLiteral("recommend_list"));
    // Eleven columns, matching both the cells slot_cells builds and the row fill_list builds for
    // an unplaced item.
    list_model_ = new QStandardItemModel(0, 11, this);
    // Every time the page shows is the marketplace's; the header says so once.
    list_model_->setHorizontalHeaderLabels(
        {QStringLiteral("排名"), QStringLiteral("日期"), QStringLiteral("星期"),
         QStringLiteral("小时"), QStringLiteral("分数"), QStringLiteral("流量占比%"),
         QStringLiteral("强于自己"), QStringLiteral("弱于自己"), QStringLiteral("最强对手"),
         QStringLiteral("重新上架时间 (北京时间)"), QStringLiteral("宝贝")});
    list_->setModel(list_model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(20);
    list_->horizontalHeader()->setStretchLastSection(true);

    // Inputs and the traffic curve beside the heat map; the status and the ranking below.
    auto* form = new QGridLayout;
    auto* links_row = new QHBoxLayout;
    links_row->addWidget(design_label(QStringLiteral("recommend_links_label"),
                                      QStringLiteral("自己的宝贝链接 (每行一个):")));
    links_row->addStretch();
    links_row->addWidget(shop_button_);
    form->addLayout(links_row, 0, 0, 1, 2);
    form->addWidget(links_, 1, 0, 1, 2);
    form->addWidget(
        design_label(QStringLiteral("recommend_own_sales_label"), QStringLiteral("或自己的销量:")),
        2, 0);
    form->addWidget(own_sales_, 2, 1);
    form->addWidget(design_label(QStringLiteral("recommend_excluded_hours_label"),
                                 QStringLiteral("排除的小时:")),
                    3, 0);
    form->addWidget(excluded_hours_, 3, 1);
    form->addWidget(
        design_label(QStringLiteral("recommend_min_gap_label"), QStringLiteral("最小间隔(小时):")),
        4, 0);
    form->addWidget(min_gap_, 4, 1);
    auto* export_button =
        named(new QPushButton(QStringLiteral("导出")), QStringLiteral("recommend_export_button"));
    form->addWidget(export_button, 5, 0);
    form->addWidget(generate_button_, 5, 1);
    auto* picture_button = named(new QPushButton(QStringLiteral("导出图片")),
                                 QStringLiteral("recommend_picture_button"));
    form->addWidget(picture_button, 6, 0);

    auto* side = new QVBoxLayout;
    side->addLayout(form);
    side->addSpacing(6);
    side->addWidget(design_label(QStringLiteral("traffic_chart_label"),
                                 QStringLiteral("买家流量 (每小时占全天的%, 可拖动修改):")));
    side->addWidget(traffic_, 1);
    side->addWidget(traffic_reset_, 0, Qt::AlignRight);

    auto* top = new QHBoxLayout;
    top->addWidget(heat_map_, 3);
    top->addLayout(side, 2);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 6, 8, 6);
    page->setSpacing(4);
    page->addLayout(top);
    page->addWidget(source_line_);
    page->addWidget(status_);
    page->addWidget(list_, 1);

    connect(generate_button_, &QPushButton::clicked, this, &RecommendPage::generate);
    connect(shop_button_, &QPushButton::clicked, this, &RecommendPage::take_own_items_from_shop);
    connect(export_button, &QPushButton::clicked, this, &RecommendPage::export_recommendation);
    // The list and the heat map each get the exporter's shortcut, and each exports what it shows:
    // the table as a spreadsheet, the map as a picture.
    FileExporter::add_shortcut(list_, [this] { export_recommendation(); });
    connect(picture_button, &QPushButton::clicked, this, &RecommendPage::export_picture);
    heat_map_->setFocusPolicy(Qt::StrongFocus);
    FileExporter::add_shortcut(heat_map_, [this] { export_picture(); });
    connect(traffic_reset_, &QPushButton::clicked, traffic_, &TrafficChart::reset);
    // A read, a load or "清空列表" makes the answer shown one of another data list.
    connect(&context_.rows(), &QAbstractItemModel::rowsInserted, this,
            &RecommendPage::data_list_changed);
    connect(&context_.rows(), &QAbstractItemModel::modelReset, this,
            &RecommendPage::data_list_changed);
}

// Titles filled in by the shop read win. Otherwise the data list is scanned from its last row
// back, so the most recently added row with that id gives the title. An empty id, or one found
// nowhere, gives an empty title.
Text RecommendPage::item_title(const Text& item_id) const {
    if (item_id.empty()) return {};
    const auto found = shop_titles_.find(item_id);
    if (found != shop_titles_.end()) return found->second;
    const ItemRows& rows = context_.rows().rows();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->item_id == item_id) return row->title;
    return {};
}

// Clears rows_unchanged_ even when no answer is shown, so a press whose look-ups are still running
// finds out that the rows moved and its answer comes out stale. An answer that is already stale is
// left alone, so answer_outdated fires once per answer.
void RecommendPage::data_list_changed() {
    rows_unchanged_ = false;
    if (!has_answer_ || stale_) return;
    stale_ = true;
    source_line_->setText(source_text());
    source_line_->setStyleSheet(QStringLiteral("color: #c00000;"));
    emit answer_outdated();
}

// Has three forms: an empty data list, rows with no named read, or the latest read with its time
// cut to the first 16 characters plus the row count. A stale answer adds the request to
// regenerate.
QString RecommendPage::source_text() const {
    QString text;
    if (source_rows_ == 0) {
        text = QStringLiteral("这个建议来自空的数据列表");
    } else if (source_.entry.empty()) {
        text = QStringLiteral("这个建议来自数据列表的 %1 行").arg(source_rows_);
    } else {
        // The data list may hold earlier reads too; the latest names it.
        text = QStringLiteral("这个建议来自“%1”的读取 (北京时间 %2 读取; 数据列表共 %3 行)")
                   .arg(to_qstring(source_.entry),
                        to_qstring(format_date_time(source_.read_at)).left(16))
                   .arg(source_rows_);
    }
    if (stale_) {
        text += QStringLiteral(
            "。数据列表已经变了, 建议已过期: 请按“生成建议”重新生成, 之后才能生成任务");
    }
    return text;
}

RecommendPage::~RecommendPage() {
    for (const BackgroundJob& job : jobs_) job.cancel();
}

// Checks the inputs in a fixed order: excluded hours, then the traffic curve, then the links. The
// first failure ends the press through finish with its message, and the rows are snapshotted only
// after all checks pass.
void RecommendPage::generate() {
    if (busy_) return;
    Request request;
    const auto excluded = parse_hour_list(to_text(excluded_hours_->text()));
    if (!excluded) {
        finish(QStringLiteral("排除的小时写法不对: 用 0 到 23 的小时和范围, 例如 0-7,13"));
        return;
    }
    const auto traffic = scale_traffic_curve(traffic_->values());
    if (!traffic) {
        finish(QStringLiteral("买家流量不能全为 0: 请修改流量曲线或恢复默认"));
        return;
    }
    request.options.excluded_hours = *excluded;
    request.options.traffic = *traffic;
    request.options.min_gap_hours = min_gap_->value();

    // The links by the line they stand on, blank lines counted, so failures name the right line.
    std::vector<OwnLink> links;
    const QStringList lines = links_->toPlainText().split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString link = lines[i].trimmed();
        if (link.isEmpty()) continue;
        Text id = item_id_from_link(to_text(link));
        // Not sent out when it names no item.
        if (!is_item_id(id)) id.clear();
        // A link whose id fails the check stays in the list with an empty id, so it is later
        // reported by its line instead of vanishing.
        links.push_back(OwnLink{static_cast<int>(i) + 1, id});
    }
    if (links.size() > std::size_t{kMaxOwnLinks}) {
        finish(QStringLiteral("一次最多 %1 件宝贝").arg(kMaxOwnLinks));
        return;
    }
    // The data list as it is now; look-ups that come back later do not change it.
    request.rows = context_.rows().rows();
    request.now = context_.now();
    request.source = context_.latest_read();
    // Set right after the snapshot. A data-list change between here and present clears it, and
    // present turns that into a stale answer.
    rows_unchanged_ = true;

    if (links.empty()) {
        const auto sales = read_count(to_text(own_sales_->text()));
        if (!sales) {
            finish(QStringLiteral("请填写自己的宝贝链接, 或者自己宝贝的销量 (整数)"));
            return;
        }
        present(request, {OwnItemSales(*sales, {}, {}, {}, 1)}, {1}, {});
        return;
    }
    look_up(std::move(request), std::move(links));
}

// Sets busy_ and disables both buttons for the shop read. The result handler re-enables them on
// every outcome and always emits shop_items_read.
void RecommendPage::take_own_items_from_shop() {
    if (busy_) return;
    busy_ = true;
    generate_button_->setEnabled(false);
    shop_button_->setEnabled(false);
    status_->setText(QStringLiteral("正在读取店铺的在售宝贝…"));
    jobs_.clear();
    jobs_.push_back(context_.background().run(
        this,
        [dir = default_reads_path().parent_path(),
         nick = chosen_shop_ ? chosen_shop_() : std::string()] {
            return read_shop_items(dir, nick);
        },
        [this](const ShopItems& read) {
            jobs_.clear();
            busy_ = false;
            generate_button_->setEnabled(true);
            shop_button_->setEnabled(true);
            if (!read.error.isEmpty()) {
                status_->setText(QStringLiteral("店铺无法读取: ") + read.error);
                if (read.refused) emit session_refused(read.error);
            } else if (read.ids.empty()) {
                status_->setText(QStringLiteral("店铺里没有在售的宝贝"));
            } else {
                // Titles of every item read are kept, even beyond the cap on links, so item_title
                // can find them later.
                for (std::size_t i = 0; i < read.ids.size(); ++i)
                    shop_titles_[text_of_utf8(read.ids[i])] = read.titles[i];
                // At most kMaxOwnLinks links are written: a shop with 60 items fills 50, and the
                // status names both counts.
                const std::size_t count = std::min(read.ids.size(), std::size_t{kMaxOwnLinks});
                QStringList lines;
                for (std::size_t i = 0; i < count; ++i)
                    lines << QStringLiteral("https://item.taobao.com/item.htm?id=") +
                                 QString::fromStdString(read.ids[i]);
                links_->setPlainText(lines.join(QLatin1Char('\n')));
                QString text = QStringLiteral("已从店铺填入 %1 件在售宝贝").arg(count);
                if (count < read.ids.size())
                    text += QStringLiteral(" (店铺有 %1 件, 一次最多 %2 件)")
                                .arg(read.ids.size())
                                .arg(kMaxOwnLinks);
                status_->setText(text + QStringLiteral(", 按“生成建议”查询它们的销量并安排时段"));
            }
            emit shop_items_read();
        }));
}

// Each link gets its own background job. Results are stored by the link's index, so their arrival
// order does not matter, and the shared LookUps lives as long as a handler holds it. The handler
// that brings waiting to zero calls looked_up once.
void RecommendPage::look_up(Request request, std::vector<OwnLink> links) {
    busy_ = true;
    generate_button_->setEnabled(false);
    status_->setText(QStringLiteral("正在查询 %1 件宝贝的销量…").arg(links.size()));
    auto lookups = std::make_shared<LookUps>();
    lookups->request = std::move(request);
    lookups->links = std::move(links);
    lookups->found.resize(lookups->links.size());
    lookups->waiting = lookups->links.size();
    jobs_.clear();
    const bool gzip = settings_.gzip();
    for (std::size_t i = 0; i < lookups->links.size(); ++i) {
        const Text& id = lookups->links[i].id;
        // A link that names no item is not sent out.
        jobs_.push_back(context_.background().run(
            this, [id, gzip] { return id.empty() ? OwnItem{} : lookup_own_item(id, gzip); },
            [this, lookups, i](const OwnItem& item) {
                lookups->found[i] = item;
                if (--lookups->waiting == 0) looked_up(*lookups);
            }));
    }
}

// Sorts each link into a failure (no id, or no sales found) or an own item together with its line,
// keeping lines parallel to own.
void RecommendPage::looked_up(const LookUps& lookups) {
    jobs_.clear();
    std::vector<OwnItemSales> own;
    std::vector<int> lines;
    QStringList failures;
    for (std::size_t i = 0; i < lookups.links.size(); ++i) {
        const auto& [line, id] = lookups.links[i];
        const OwnItemVerdict verdict = own_item_verdict(id, lookups.found[i], line);
        if (id.empty()) {
            failures << QStringLiteral("第%1行的链接里没有宝贝 id").arg(line);
        } else if (!verdict.item) {
            failures << QStringLiteral("第%1行的宝贝 (id %2) 查不到销量: %3")
                            .arg(line)
                            .arg(to_qstring(id), own_item_failure_text(verdict.failures));
        } else {
            own.push_back(*verdict.item);
            lines.push_back(line);
        }
    }
    busy_ = false;
    generate_button_->setEnabled(true);
    // With no usable item the previous answer is dropped entirely. The model, heat map and source
    // line are cleared and answered fires, so listeners see that no answer exists.
    if (own.empty()) {
        recommendation_ = {};
        has_answer_ = false;
        source_line_->clear();
        heat_map_->clear();
        list_model_->removeRows(0, list_model_->rowCount());
        emit answered();
        finish(failures.join(QStringLiteral("; ")) + QStringLiteral("; 没有可以安排的宝贝"));
        return;
    }
    present(lookups.request, own, lines, failures);
}

// Builds the relist list that jobs are made from. With no plan, a single item given by link
// relists at the ranking's best slot; typed sales leave an empty id and so yield nothing.
std::vector<RecommendPage::PlannedRelist> RecommendPage::planned_relists() const {
    std::vector<PlannedRelist> planned;
    // One item given by link: its best slot is its plan.
    const Recommendation& r = recommendation_;
    const auto current_of = [](const std::optional<CurrentSlot>& current) {
        return current ? std::optional<int>(current->slot) : std::nullopt;
    };
    if (r.plan.empty() && !r.ranking.empty() && !own_ids_.empty() && !own_ids_.front().empty()) {
        const int best = r.ranking.front();
        planned.push_back({own_ids_.front(), r.table[static_cast<std::size_t>(best)].relist_at,
                           best, current_of(r.current)});
    }
    for (const PlanEntry& entry : recommendation_.plan) {
        const Text& id = own_ids_.at(static_cast<std::size_t>(entry.item - 1));
        if (entry.slot && !id.empty()) {
            planned.push_back({id, entry.slot->relist_at,
                               slot_index(entry.slot->day, entry.slot->hour),
                               current_of(entry.current)});
        }
    }
    return planned;
}

// Computes the recommendation from the snapshot, not the live list. It then records what later
// calls need: the source, row count, gap and clock for jobs, and the own ids and their lines for
// planned_relists and export.
void RecommendPage::present(const Request& request, const std::vector<OwnItemSales>& own,
                            const std::vector<int>& lines, const QStringList& failures) {
    recommendation_ = recommend(request.rows, own, request.options, request.now);
    has_answer_ = true;
    // An answer whose rows changed during the look-ups is still shown, but marked stale at once.
    stale_ = !rows_unchanged_;
    source_ = request.source;
    source_rows_ = request.rows.size();
    plan_gap_hours_ = request.options.min_gap_hours;
    answered_at_ = request.now;
    source_line_->setText(source_text());
    source_line_->setStyleSheet(stale_ ? QStringLiteral("color: #c00000;") : QString());
    own_ids_.clear();
    for (const OwnItemSales& item : own) own_ids_.push_back(item.item_id);
    item_lines_ = lines;
    const Recommendation& r = recommendation_;
    // Own items go by the line of their link, also when a line before them failed.
    const auto line_of = [&](const PlanEntry& entry) {
        return lines[static_cast<std::size_t>(entry.item - 1)];
    };

    QString status;
    // With no plan the plain ranking is shown. The status names the best-ranked slot, or says
    // every hour was excluded when the ranking is empty.
    if (r.plan.empty()) {
        if (r.ranking.empty()) {
            status = QStringLiteral("每个小时都被排除了: 没有可以推荐的时段");
        } else {
            const SlotScore& best = r.table[static_cast<std::size_t>(r.ranking.front())];
            status = QStringLiteral(
                         "最佳时段: %1, 分数 %2。在 %3 重新上架, 宝贝此后每周都在这个时段下架")
                         .arg(slot_text(best))
                         .arg(best.score, 0, 'f', 3)
                         .arg(to_qstring(format_date_time(best.relist_at)));
            if (r.current) status += QStringLiteral("; ") + current_text(*r.current, best);
        }
    } else {
        int placed = 0;
        QStringList unplaced;
        for (const PlanEntry& entry : r.plan) {
            if (entry.slot) {
                ++placed;
            } else {
                unplaced << QStringLiteral("第 %1 行的宝贝: %2")
                                .arg(line_of(entry))
                                .arg(to_qstring(entry.unplaced_reason));
            }
        }
        status =
            QStringLiteral("已为 %1 件宝贝安排下架时段 (红框中的数字是宝贝所在的行)").arg(placed);
        if (!unplaced.isEmpty())
            status += QStringLiteral("; ") + unplaced.join(QStringLiteral("; "));
    }
    if (request.rows.empty()) {
        status += QStringLiteral("; 数据列表是空的, 只按买家流量排序");
    } else {
        status += QStringLiteral("; ") + rows_text(r, request.rows, request.now);
    }
    if (!failures.isEmpty()) status += QStringLiteral("; ") + failures.join(QStringLiteral("; "));

    // The link lines go with the marks, so the heat map can label each outlined slot with its
    // item's line.
    heat_map_->set_slots(r.table, heat_map_marks(r, lines, kMarkedSlots));
    fill_list(own, lines);
    emit answered();
    finish(status);
}

// Rebuilds the table from scratch. With no plan there is one row per ranked slot, numbered from 1;
// with a plan there is one row per plan entry, in placement order.
void RecommendPage::fill_list(const std::vector<OwnItemSales>& own, const std::vector<int>& lines) {
    list_model_->removeRows(0, list_model_->rowCount());
    const Recommendation& r = recommendation_;
    if (r.plan.empty()) {
        int rank = 0;
        for (const int slot : r.ranking)
            list_model_->appendRow(slot_cells(++rank, r.table[static_cast<std::size_t>(slot)], {}));
    } else {
        // In the order the items were placed; the rank is the slot's place in the item's own
        // ranking (above 1 when a stronger own item or the gap took its best).
        for (const PlanEntry& entry : r.plan) {
            const auto index = static_cast<std::size_t>(entry.item - 1);
            QString item = own_item_text(lines[index], own[index], item_title(own[index].item_id));
            if (entry.slot && entry.current)
                item += QStringLiteral("; ") + current_text(*entry.current, *entry.slot);
            if (entry.slot) {
                list_model_->appendRow(slot_cells(entry.rank, *entry.slot, item));
            } else {
                // An unplaced item still gets a row: ten empty cells, the date column carrying the
                // no-slot text with the reason as its tooltip, then the item text in the eleventh.
                QList<QStandardItem*> row;
                for (int column = 0; column < 10; ++column) row << cell({});
                row[1]->setText(QStringLiteral("没有合适的时段"));
                row[1]->setToolTip(to_qstring(entry.unplaced_reason));
                row << cell(item);
                list_model_->appendRow(row);
            }
        }
    }
    list_->resizeColumnsToContents();
}

// With no plan the whole ranking is exported; otherwise the plan is exported, each item under the
// link line stored at present.
void RecommendPage::export_recommendation() {
    const Recommendation& r = recommendation_;
    Table table = r.plan.empty() ? slots_table(r, static_cast<int>(r.ranking.size()))
                                 : plan_table(r, item_lines_);
    // The columns of `delist-cli recommend --format csv`, titled in the window's words.
    for (std::string& column : table.columns) column = export_column_title(column).toStdString();
    exporter_.export_table(table, QStringLiteral("下架建议.xlsx"));
}

// Refuses until the heat map holds slots, and tells the user to generate first.
void RecommendPage::export_picture() {
    if (!heat_map_->model().has_slots()) {
        status_->setText(QStringLiteral("请先按“生成建议”, 再导出图片"));
        return;
    }
    exporter_.export_picture(heat_map_svg(heat_map_->model()), QStringLiteral("下架建议.svg"));
}

// Every path that ends a generate press, whether with an error or an answer, comes through here,
// so generated fires once for each press that is not ignored while busy.
void RecommendPage::finish(const QString& status) {
    status_->setText(status);
    emit generated();
}

}  // namespace delist
