#include "shell/relist_page.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "act/seller_access.hpp"
#include "shell/design_controls.hpp"
#include "shell/page_context.hpp"
#include "shell/qt_text.hpp"
#include "store/table.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

const QString kTitle = QStringLiteral("上下架计划");

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text);
}

QString time_text(const DateTime& t) {
    return from_utf8(format_date_time(t).substr(0, 16));
}

QString slot_text(const DateTime& t) {
    static const QString kDays[] = {QStringLiteral("周日"), QStringLiteral("周一"),
                                    QStringLiteral("周二"), QStringLiteral("周三"),
                                    QStringLiteral("周四"), QStringLiteral("周五"),
                                    QStringLiteral("周六")};
    return kDays[weekday_of(t)] + QStringLiteral(" %1时").arg(t.hour);
}

QString state_text(JobState state) {
    switch (state) {
        case JobState::planned:
            return QStringLiteral("计划中");
        case JobState::delisting:
            return QStringLiteral("正在下架");
        case JobState::delisted:
            return QStringLiteral("已下架");
        case JobState::listing:
            return QStringLiteral("正在上架");
        case JobState::done:
            return QStringLiteral("完成");
        case JobState::failed:
            return QStringLiteral("失败");
        case JobState::cancelled:
            return QStringLiteral("已取消");
    }
    return {};
}

QString minutes_text(long long minutes) {
    if (minutes < 60) return QStringLiteral("%1分钟").arg(minutes);
    if (minutes < 1440) return QStringLiteral("%1小时%2分钟").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("%1天%2小时").arg(minutes / 1440).arg(minutes % 1440 / 60);
}

// What the reason column says of a job: a missed time (and where it went), else its error.
QString reason_text(const RelistJob& job) {
    if (job.state == JobState::planned && job.missed_at)
        return QStringLiteral("错过 %1 (晚了%2), 已改到下周同一时间 %3")
            .arg(time_text(*job.missed_at), minutes_text(job.missed_by_minutes), time_text(job.at));
    return from_utf8(job.last_error);
}

const QString kAuthorizeAgain = QStringLiteral("店铺授权被拒绝或已过期, 请在“账户”页重新授权");

void set_row(QTableWidget* list, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) list->setItem(row, c, new QTableWidgetItem(cells[c]));
}

struct Listed {
    std::vector<RelistJob> jobs;
    std::string error;
};

Listed list_jobs(const std::filesystem::path& path) {
    JobStore store(path);
    Listed listed;
    if (auto jobs = store.list())
        listed.jobs = std::move(*jobs);
    else
        listed.error = store.error();
    return listed;
}

struct ShopRead {
    std::vector<ShopItem> items;
    std::string error;
};

struct Added {
    AddResult result;
    bool replace = false;
};

struct RunResult {
    RunReport moved;
    RunReport report;
    std::string why_not;
    std::vector<RelistJob> jobs;
};

}  // namespace

RelistPage::RelistPage(PageContext& context, const RecommendPage& recommend,
                       const std::filesystem::path& store_path)
    : context_(context), recommend_(recommend), store_path_(store_path) {
    setObjectName(QStringLiteral("relist_page"));
    status_ = named(new QLabel, QStringLiteral("relist_status"));
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    alarm_ = named(new QLabel, QStringLiteral("relist_alarm"));
    alarm_->setWordWrap(true);
    alarm_->setTextFormat(Qt::PlainText);
    alarm_->setStyleSheet(QStringLiteral("color: #d00000; font-weight: bold;"));
    alarm_->setVisible(false);

    shop_list_ =
        report_list(QStringLiteral("shop_list"),
                    {QStringLiteral("宝贝ID"), QStringLiteral("标题"), QStringLiteral("数量"),
                     QStringLiteral("下架时间"), QStringLiteral("下架时段")});
    jobs_list_ =
        report_list(QStringLiteral("jobs_list"),
                    {QStringLiteral("任务"), QStringLiteral("宝贝ID"), QStringLiteral("标题"),
                     QStringLiteral("时间"), QStringLiteral("状态"), QStringLiteral("尝试"),
                     QStringLiteral("原因")});

    auto button = [this](const QString& name, const QString& text, void (RelistPage::*slot)()) {
        auto* b = named(new QPushButton(text), name);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    auto* shop_row = new QHBoxLayout;
    shop_row->addWidget(button(QStringLiteral("shop_read_button"), QStringLiteral("读取店铺"),
                               &RelistPage::read_shop));
    shop_row->addStretch();
    auto* jobs_row = new QHBoxLayout;
    jobs_row->addWidget(button(QStringLiteral("plan_to_jobs_button"),
                               QStringLiteral("按建议生成任务"), &RelistPage::plan_to_jobs));
    jobs_row->addWidget(button(QStringLiteral("cancel_job_button"), QStringLiteral("取消任务"),
                               &RelistPage::cancel_selected));
    jobs_row->addWidget(button(QStringLiteral("run_jobs_button"), QStringLiteral("立即执行"),
                               &RelistPage::run_due_jobs));
    jobs_row->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(alarm_);
    layout->addLayout(shop_row);
    layout->addWidget(shop_list_, 2);
    layout->addLayout(jobs_row);
    layout->addWidget(jobs_list_, 3);
    layout->addWidget(status_);

    // Due jobs run while the window is open, as the timer of the system would run them.
    timer_ = new QTimer(this);
    timer_->setInterval(kRunEveryMs);
    connect(timer_, &QTimer::timeout, this, &RelistPage::run_due_jobs);
    timer_->start();
}

RelistPage::~RelistPage() = default;

void RelistPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh_jobs();
}

void RelistPage::refresh_jobs() {
    context_.background().run(
        this, [path = store_path_] { return list_jobs(path); },
        [this](const Listed& listed) {
            if (!listed.error.empty())
                status_->setText(QStringLiteral("任务无法读取: ") + from_utf8(listed.error));
            show_jobs(listed.jobs);
        });
}

void RelistPage::show_jobs(const std::vector<RelistJob>& jobs) {
    jobs_list_->setRowCount(static_cast<int>(jobs.size()));
    std::set<std::string> off_sale(off_sale_.begin(), off_sale_.end());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const RelistJob& job = jobs[i];
        set_row(jobs_list_, static_cast<int>(i),
                {QString::number(job.id), from_utf8(job.item_id), from_utf8(utf8_of(job.title)),
                 time_text(job.at), state_text(job.state), QString::number(job.attempts),
                 reason_text(job)});
        if (job_in_flight(job.state)) off_sale.insert(job.item_id);
    }
    QStringList items;
    for (const std::string& id : off_sale) items << from_utf8(id);
    alarm_->setText(QStringLiteral("宝贝 %1 因任务处于下架状态, 程序会继续把它重新上架")
                        .arg(items.join(QStringLiteral(", "))));
    alarm_->setVisible(!items.isEmpty());
}

void RelistPage::read_shop() {
    status_->setText(QStringLiteral("正在读取店铺…"));
    context_.background().run(
        this,
        [path = store_path_] {
            ShopRead read;
            SellerShop opened = open_seller_shop(path.parent_path());
            if (!opened.shop) {
                read.error = opened.why_not;
                return read;
            }
            ShopFailure failure;
            if (auto items = opened.shop->on_sale_items(failure))
                read.items = std::move(*items);
            else
                read.error = failure.text();
            return read;
        },
        [this](const ShopRead& read) {
            if (!read.error.empty()) {
                status_->setText(QStringLiteral("店铺无法读取: ") + from_utf8(read.error));
                return;
            }
            shop_list_->setRowCount(static_cast<int>(read.items.size()));
            for (std::size_t i = 0; i < read.items.size(); ++i) {
                const ShopItem& item = read.items[i];
                set_row(shop_list_, static_cast<int>(i),
                        {from_utf8(item.id), to_qstring(item.title), QString::number(item.num),
                         time_text(item.delist_time), slot_text(item.delist_time)});
            }
            status_->setText(QStringLiteral("店铺有 %1 件宝贝在售").arg(read.items.size()));
        });
}

QString RelistPage::shop_title(const QString& item_id) const {
    for (int row = 0; row < shop_list_->rowCount(); ++row) {
        if (shop_list_->item(row, 0) && shop_list_->item(row, 0)->text() == item_id)
            return shop_list_->item(row, 1) ? shop_list_->item(row, 1)->text() : QString();
    }
    return {};
}

void RelistPage::plan_to_jobs() {
    const std::vector<RecommendPage::PlannedRelist> planned = recommend_.planned_relists();
    if (planned.empty()) {
        context_.message_boxes().show_message(
            QStringLiteral("先在“下架建议”页填入自己宝贝的链接并生成计划。"), kTitle,
            MessageBoxes::Icon::Information);
        return;
    }
    // Titles from the shop as last read, so the jobs and the question name the items. A time
    // that has passed keeps its weekday and hour: the job comes at their next turn.
    const DateTime now = marketplace_now();
    std::vector<NewJob> jobs;
    QString question = QStringLiteral("以下宝贝将在指定时间(北京时间)先下架再重新上架:\n");
    for (const auto& entry : planned) {
        const QString title = shop_title(to_qstring(entry.item_id));
        const DateTime at = next_weekly_time(entry.at, now);
        jobs.push_back({utf8_of(entry.item_id), to_text(title), at});
        question +=
            QStringLiteral("\n宝贝 %1%2: %3")
                .arg(to_qstring(entry.item_id),
                     title.isEmpty() ? QString() : QStringLiteral(" ") + title, time_text(at));
        if (at != entry.at)
            question +=
                QStringLiteral(" (%1 已过, 改为下一个同一星期几和时刻)").arg(time_text(entry.at));
    }
    question += QStringLiteral("\n\n生成这些任务吗?");
    if (!context_.message_boxes().ask_yes_no(question, kTitle, MessageBoxes::Icon::Question))
        return;
    add_jobs(jobs, false);
}

void RelistPage::add_jobs(const std::vector<NewJob>& jobs, bool replace) {
    context_.background().run(
        this,
        [path = store_path_, jobs, replace] {
            JobStore store(path);
            Added added{store.ok() ? store.add(jobs, replace) : AddResult{}, replace};
            if (!store.ok()) added.result.error = store.error();
            return added;
        },
        [this, jobs](const Added& added) {
            const AddResult& result = added.result;
            if (!result.error.empty()) {
                status_->setText(QStringLiteral("任务无法保存: ") + from_utf8(result.error));
                return;
            }
            if (!result.in_the_way.empty()) {
                // An item has one job at a time: replacing a planned one is the seller's choice.
                QString names;
                for (const RelistJob& job : result.in_the_way)
                    names += QStringLiteral("\n宝贝 %1: 任务 %2 (%3, %4)")
                                 .arg(from_utf8(job.item_id))
                                 .arg(job.id)
                                 .arg(time_text(job.at), state_text(job.state));
                if (result.running || added.replace) {
                    status_->setText(QStringLiteral("有任务正在执行, 未生成任务:") + names);
                    return;
                }
                if (context_.message_boxes().ask_yes_no(
                        QStringLiteral("以下宝贝已有计划中的任务:") + names +
                            QStringLiteral("\n\n取消这些任务并生成新任务吗?"),
                        kTitle, MessageBoxes::Icon::Question))
                    add_jobs(jobs, true);
                else
                    status_->setText(QStringLiteral("未生成任务"));
                return;
            }
            status_->setText(QStringLiteral("已生成 %1 个任务").arg(result.ids.size()));
            refresh_jobs();
        });
}

void RelistPage::cancel_selected() {
    std::vector<JobId> ids;
    for (const QModelIndex& index : jobs_list_->selectionModel()->selectedRows())
        ids.push_back(jobs_list_->item(index.row(), 0)->text().toLongLong());
    if (ids.empty()) {
        context_.message_boxes().show_message(QStringLiteral("请先选择要取消的任务。"), kTitle,
                                              MessageBoxes::Icon::Information);
        return;
    }
    context_.background().run(
        this,
        [path = store_path_, ids] {
            JobStore store(path);
            std::string errors;
            for (JobId id : ids) {
                std::string why;
                if (store.cancel(id, why) != CancelResult::cancelled)
                    errors += (errors.empty() ? "" : "; ") + why;
            }
            return errors;
        },
        [this](const std::string& errors) {
            status_->setText(errors.empty() ? QStringLiteral("任务已取消")
                                            : QStringLiteral("未能取消: ") + from_utf8(errors));
            refresh_jobs();
        });
}

void RelistPage::run_due_jobs() {
    if (running_) return;
    running_ = true;
    context_.background().run(
        this,
        [path = store_path_] {
            RunResult result;
            JobStore store(path);
            // Missed jobs move to next week whether or not the shop can be reached.
            result.moved = move_missed_jobs(store);
            const RunReport plan = plan_relist_jobs(store);
            if (plan.due > 0) {
                SellerShop opened = open_seller_shop(path.parent_path());
                if (opened.shop)
                    result.report = run_relist_jobs(store, *opened.shop);
                else
                    result.why_not = opened.why_not;
                result.report.due = plan.due;
            }
            if (auto jobs = store.list()) result.jobs = std::move(*jobs);
            return result;
        },
        [this](const RunResult& result) {
            running_ = false;
            show_report(result.moved, {});
            show_report(result.report, result.why_not);
            show_jobs(result.jobs);
            emit run_finished();
        });
}

void RelistPage::show_report(const RunReport& report, const std::string& why_not) {
    if (report.moved > 0) {
        status_->setText(
            QStringLiteral("%1 个任务错过了时间, 已改到下周同一时间").arg(report.moved));
        return;
    }
    off_sale_ = report.off_sale_items;
    if (report.due == 0) return;
    if (!why_not.empty()) {
        status_->setText(QStringLiteral("%1 个任务到期, 无法执行: ").arg(report.due) +
                         from_utf8(why_not) + QStringLiteral("\n请在“账户”页授权"));
        return;
    }
    QString text =
        QStringLiteral("执行了到期任务: %1 个完成, %2 个失败").arg(report.done).arg(report.failed);
    if (report.refused > 0) text += QStringLiteral("\n") + kAuthorizeAgain;
    if (!report.store_errors.empty())
        text += QStringLiteral("\n未能记录: ") + from_utf8(report.store_errors.front());
    if (!report.lines.empty()) text += QStringLiteral("\n") + from_utf8(report.lines.back());
    status_->setText(text);
}

}  // namespace delist
