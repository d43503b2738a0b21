/*
 * Gives the seller one page to read a shop's on-sale items, turn the recommendation page's plan
 * into weekly relist jobs, and watch, cancel and run those jobs along with their measured effect.
 * Each action that touches the job store, the rank store, the secret store, the shop or the system
 * timer hands context_.background().run two lambdas. The first does the work with copies of what
 * it needs, such as the store path, the chosen shop or final_effects_. The second applies its
 * answer to the widgets and to the cached members jobs_, effects_, final_effects_, off_sale_ and
 * shop_items_. show_jobs redraws the job table from those members, and a QTimer calls run_due_jobs
 * every kRunEveryMs, with running_ keeping runs from overlapping.
 */
#include "shell/relist_page.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "act/seller_access.hpp"
#include "act/seller_session.hpp"
#include "shell/design_controls.hpp"
#include "shell/effect_view.hpp"
#include "shell/failure_text.hpp"
#include "shell/job_reason_words.hpp"
#include "shell/page_context.hpp"
#include "shell/plan_grid.hpp"
#include "shell/qt_text.hpp"
#include "store/table.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

// The title carried by every message box this page shows.
const QString kTitle = QStringLiteral("上下架计划");

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text);
}

// An unreadable time (the null time) shows as an empty cell, never as a date and a weekday.
QString time_text(const DateTime& t) {
    // Keeps only the first 16 characters of the formatted time and drops whatever the format puts
    // after them.
    return t == DateTime{} ? QString() : from_utf8(format_date_time(t).substr(0, 16));
}

QString weekday_hour_text(int weekday, int hour) {
    return to_qstring(weekday_text(weekday)) + QStringLiteral(" %1点").arg(hour);
}

QString slot_text(const DateTime& t) {
    // Gives the same weekday-and-hour form that plan_to_jobs uses for slot names, so the shop
    // table's slot column can be compared with the plan.
    return t == DateTime{} ? QString() : weekday_hour_text(weekday_of(t), t.hour);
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

// Picks the largest unit that fits and drops the smallest part in the day form: 45 gives minutes
// only, 135 gives 2 hours 15 minutes, and 1500 gives 1 day 1 hour (1500 / 1440 = 1, and 60 left
// over / 60 = 1).
QString minutes_text(long long minutes) {
    if (minutes < 60) return QStringLiteral("%1分钟").arg(minutes);
    if (minutes < 1440) return QStringLiteral("%1小时%2分钟").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("%1天%2小时").arg(minutes / 1440).arg(minutes % 1440 / 60);
}

// What the reason column says of a job: a missed time (and where it went), else what its error
// means and what to do.
QString reason_text(const RelistJob& job) {
    // A planned job with missed_at set was already moved, so job.at holds its new time next week,
    // while missed_at and missed_by_minutes hold the old one.
    if (job.state == JobState::planned && job.missed_at)
        return QStringLiteral("错过 %1 (晚了%2), 已改到下周同一时间 %3")
            .arg(time_text(*job.missed_at), minutes_text(job.missed_by_minutes), time_text(job.at));
    // Any other job is explained by its reason code, told whether an error text was recorded.
    return job_reason_text(job.reason_code, !job.last_error.empty());
}

// Each cell also carries its full text as a tooltip, since the columns are narrow and cut long
// titles and reasons; the table owns each new item.
void set_row(QTableWidget* list, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        item->setToolTip(cells[c]);
        list->setItem(row, c, item);
    }
}

// Filled either with jobs or with an error text by list_jobs.
struct Listed {
    std::vector<RelistJob> jobs;
    std::string error;
};

// Opens the store anew on each call; on failure jobs stays empty, so the table is cleared while
// the status line tells of the failure.
Listed list_jobs(const std::filesystem::path& path) {
    JobStore store(path);
    Listed listed;
    if (auto jobs = store.list())
        listed.jobs = std::move(*jobs);
    else
        listed.error = store.error();
    return listed;
}

// Collects one line per id the store refused; store_error holds only the last failed cancel's
// text, because each failure overwrites it.
struct CancelAnswer {
    QStringList refused;  // in the window's words
    std::string store_error;
};

struct ShopRead {
    std::vector<ShopItem> items;
    std::string nick;
    QString error;
    bool refused = false;  // the platform refused the session
};

// Carries replace back to the answer, so a second, replacing attempt is never followed by another
// question.
struct Added {
    AddResult result;
    bool replace = false;
};

// moved reports missed jobs pushed to next week, report the due jobs run; jobs is the store's list
// after both, for redrawing.
struct RunResult {
    RunReport moved;
    RunReport report;
    bool no_session = false;
    std::vector<RelistJob> jobs;
};

struct TimerAnswer {
    TimerState state;
    QString why_not;  // of an enable that failed
};

}  // namespace

// schedule_timer_ starts as the systemd user timer; set_schedule_timer can put another
// ScheduleTimer in its place.
RelistPage::RelistPage(PageContext& context, const RecommendPage& recommend,
                       const std::filesystem::path& store_path)
    : context_(context),
      recommend_(recommend),
      store_path_(store_path),
      schedule_timer_(std::make_shared<SystemdScheduleTimer>()) {
    setObjectName(QStringLiteral("relist_page"));
    status_ = named(new QLabel, QStringLiteral("relist_status"));
    status_->setWordWrap(true);
    // Plain text keeps store, platform and systemctl messages from being read as rich-text markup.
    status_->setTextFormat(Qt::PlainText);
    alarm_ = named(new QLabel, QStringLiteral("relist_alarm"));
    alarm_->setWordWrap(true);
    alarm_->setTextFormat(Qt::PlainText);
    alarm_->setStyleSheet(QStringLiteral("color: #d00000; font-weight: bold;"));
    // Stays hidden until show_jobs finds an item held off sale by a job.
    alarm_->setVisible(false);
    timer_line_ = named(new QLabel, QStringLiteral("relist_timer_status"));
    timer_line_->setWordWrap(true);
    timer_line_->setTextFormat(Qt::PlainText);
    // Stays until the first timer state arrives, because show_timer_state does nothing while
    // timer_state_ is empty.
    timer_line_->setText(QStringLiteral("正在查看定时任务…"));
    plan_line_ = named(new QLabel, QStringLiteral("relist_plan_status"));
    plan_line_->setWordWrap(true);
    plan_line_->setTextFormat(Qt::PlainText);

    shop_list_ =
        report_list(QStringLiteral("shop_list"),
                    {QStringLiteral("宝贝ID"), QStringLiteral("标题"), QStringLiteral("数量"),
                     QStringLiteral("下架时间"), QStringLiteral("下架时段")});
    shop_list_->horizontalHeader()->resizeSection(0, 120);
    shop_list_->horizontalHeader()->resizeSection(1, 320);
    shop_list_->horizontalHeader()->resizeSection(3, 130);
    jobs_list_ =
        report_list(QStringLiteral("jobs_list"),
                    {QStringLiteral("任务"), QStringLiteral("宝贝ID"), QStringLiteral("标题"),
                     QStringLiteral("时间"), QStringLiteral("状态"), QStringLiteral("尝试"),
                     QStringLiteral("效果"), QStringLiteral("原因")});
    jobs_list_->horizontalHeader()->resizeSection(1, 120);
    jobs_list_->horizontalHeader()->resizeSection(2, 260);
    jobs_list_->horizontalHeader()->resizeSection(3, 120);
    effect_view_ = new EffectView;
    jobs_tabs_ = named(new QTabWidget, QStringLiteral("jobs_tabs"));
    jobs_tabs_->addTab(jobs_list_, QStringLiteral("任务"));
    jobs_tabs_->addTab(effect_view_, QStringLiteral("效果"));
    plan_grid_ = named(new PlanGrid, QStringLiteral("plan_grid"));

    // Makes a named button wired to a member slot; the layouts it is added to give it its parent.
    auto button = [this](const QString& name, const QString& text, void (RelistPage::*slot)()) {
        auto* b = named(new QPushButton(text), name);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    timer_button_ = button(QStringLiteral("relist_timer_button"), QStringLiteral("启用定时任务"),
                           &RelistPage::enable_timer);
    // Shown only by show_timer_state, when the timer is known, installed and not enabled.
    timer_button_->setVisible(false);
    auto* timer_row = new QHBoxLayout;
    timer_row->addWidget(timer_line_, 1);
    timer_row->addWidget(timer_button_);
    auto* shop_row = new QHBoxLayout;
    // An agency's shops: the page acts on the one chosen; one shop needs no choice.
    shop_choice_ = named(new QComboBox, QStringLiteral("shop_choice"));
    // refresh_shops makes it visible only when there is more than one shop.
    shop_choice_->setVisible(false);
    shop_row->addWidget(shop_choice_);
    shop_row->addWidget(button(QStringLiteral("shop_read_button"), QStringLiteral("读取店铺"),
                               &RelistPage::read_shop));
    shop_row->addStretch();
    plan_button_ = button(QStringLiteral("plan_to_jobs_button"), QStringLiteral("按建议生成任务"),
                          &RelistPage::plan_to_jobs);
    auto* plan_row = new QHBoxLayout;
    plan_row->addWidget(plan_line_, 1);
    plan_row->addWidget(plan_button_);
    auto* jobs_row = new QHBoxLayout;
    jobs_row->addWidget(button(QStringLiteral("cancel_job_button"), QStringLiteral("取消任务"),
                               &RelistPage::cancel_selected));
    // run_due_jobs finds this button by its object name to tell a press from the minute's timer,
    // so the name must stay as it is.
    jobs_row->addWidget(button(QStringLiteral("run_jobs_button"), QStringLiteral("立即执行"),
                               &RelistPage::run_due_jobs));
    jobs_row->addWidget(button(QStringLiteral("effect_button"), QStringLiteral("查看效果"),
                               &RelistPage::show_effect_view));
    jobs_row->addStretch();

    // The shop, the plan and the jobs share the height; the seller can give one more of it.
    const auto section = [](QLayout* head, QWidget* body) {
        auto* widget = new QWidget;
        auto* column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->addLayout(head);
        column->addWidget(body, 1);
        return widget;
    };
    auto* sections = named(new QSplitter(Qt::Vertical), QStringLiteral("relist_sections"));
    // No section can be dragged down to nothing.
    sections->setChildrenCollapsible(false);
    sections->addWidget(section(shop_row, shop_list_));
    sections->addWidget(section(plan_row, plan_grid_));
    sections->addWidget(section(jobs_row, jobs_tabs_));
    // Extra height is shared 2 : 5 : 4 among shop, plan and jobs, so the plan grid grows the most.
    sections->setStretchFactor(0, 2);
    sections->setStretchFactor(1, 5);
    sections->setStretchFactor(2, 4);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(alarm_);
    layout->addLayout(timer_row);
    layout->addWidget(sections, 1);
    layout->addWidget(status_);

    // A new recommendation reloads the grid, while an outdated one only re-shows the plan line and
    // disables the plan button; edits in the grid update the counts.
    connect(&recommend_, &RecommendPage::answered, this, &RelistPage::load_plan);
    connect(&recommend_, &RecommendPage::answer_outdated, this, &RelistPage::show_plan_state);
    connect(plan_grid_, &PlanGrid::changed, this, &RelistPage::show_plan_state);
    connect(jobs_list_, &QTableWidget::itemSelectionChanged, this,
            &RelistPage::show_selected_effect);
    // Sets the plan line and the plan button once before any signal comes.
    show_plan_state();

    // Due jobs run while the window is open, as the timer of the system would run them.
    timer_ = new QTimer(this);
    timer_->setInterval(kRunEveryMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // A tick clears a stale press flag so its run stays quiet when nothing was due; while a
        // pressed run is still going, the flag is left for that run's answer.
        if (!running_) run_asked_ = false;
        run_due_jobs();
    });
    timer_->start();
}

RelistPage::~RelistPage() = default;

void RelistPage::showEvent(QShowEvent* event) {
    // Each time the page is shown it rereads shops, jobs and timer state, each in its own
    // background run.
    QWidget::showEvent(event);
    refresh_shops();
    refresh_jobs();
    refresh_timer_state();
}

void RelistPage::set_schedule_timer(std::shared_ptr<ScheduleTimer> timer) {
    // A run already started keeps the old timer through the shared_ptr it captured.
    schedule_timer_ = std::move(timer);
    refresh_timer_state();
}

void RelistPage::refresh_timer_state() {
    context_.background().run(
        this, [timer = schedule_timer_] { return timer->state(); },
        [this](const TimerState& state) {
            timer_state_ = state;
            show_timer_state();
            emit timer_state_changed();
        });
}

void RelistPage::show_timer_state() {
    if (!timer_state_) return;
    const TimerState& state = *timer_state_;
    if (state.enabled) {
        timer_line_->setText(
            QStringLiteral("定时任务已启用: 关闭程序后, 系统每分钟执行一次到期的任务。"));
    } else {
        QString text = QStringLiteral(
            "定时任务没有启用: 任务只在程序打开时执行, 关闭程序后到期的任务要等下次打开才执行。");
        // The timer's own detail, when given, follows in parentheses.
        if (!state.detail.isEmpty()) text += QStringLiteral(" (") + state.detail + ')';
        timer_line_->setText(text);
    }
    timer_line_->setStyleSheet(state.enabled ? QString() : QStringLiteral("color: #a05000;"));
    timer_button_->setVisible(state.known && state.installed && !state.enabled);
}

void RelistPage::enable_timer() {
    // Nothing is enabled unless the seller agrees after seeing the exact systemctl command and
    // unit.
    if (!context_.message_boxes().ask_yes_no(
            QStringLiteral("启用定时任务会运行\n\n    systemctl --user enable --now %1\n\n"
                           "此后即使程序关闭, 系统也每分钟执行一次到期的上下架任务 "
                           "(delist-cli schedule run), 直到用 systemctl --user disable "
                           "--now %1 停用。\n\n现在启用吗?")
                .arg(QString::fromLatin1(SystemdScheduleTimer::kUnit)),
            kTitle, MessageBoxes::Icon::Question))
        return;
    // Disabled while the work runs so a second press cannot start another enable; it is enabled
    // again in the answer.
    timer_button_->setEnabled(false);
    context_.background().run(
        this,
        [timer = schedule_timer_] {
            TimerAnswer answer;
            // A failed enable with no reason still gets one, so the status line never stays silent
            // on failure.
            if (!timer->enable(answer.why_not) && answer.why_not.isEmpty())
                answer.why_not = QStringLiteral("systemctl 失败");
            // The state is read again after the attempt, whether or not it worked, so the line and
            // button show what is really set.
            answer.state = timer->state();
            return answer;
        },
        [this](const TimerAnswer& answer) {
            timer_button_->setEnabled(true);
            timer_state_ = answer.state;
            show_timer_state();
            if (!answer.why_not.isEmpty())
                status_->setText(QStringLiteral("定时任务无法启用: ") + answer.why_not);
            emit timer_state_changed();
        });
}

// Scans the cached jobs_ for the earliest planned time; a tie keeps the first job in list order,
// and no planned job gives an empty result.
std::optional<RelistJob> RelistPage::next_planned_job() const {
    std::optional<RelistJob> next;
    for (const RelistJob& job : jobs_) {
        if (job.state == JobState::planned && (!next || job.at < next->at)) next = job;
    }
    return next;
}

void RelistPage::refresh_jobs() {
    context_.background().run(
        this,
        [path = store_path_, skip = final_effects_] {
            std::pair<Listed, Effects> result{list_jobs(path), {}};
            result.second = measure_effects(path, result.first.jobs, skip);
            return result;
        },
        [this](const std::pair<Listed, Effects>& result) {
            const Listed& listed = result.first;
            if (!listed.error.empty())
                status_->setText(store_failure_text(QStringLiteral("任务无法读取")));
            // Effects are kept before show_jobs so the effect column and the effect view already
            // use them.
            keep_effects(result.second);
            show_jobs(listed.jobs);
            emit jobs_refreshed();
        });
}

// Measures only done jobs not in skip, and opens the rank store only when there is at least one of
// them.
RelistPage::Effects RelistPage::measure_effects(const std::filesystem::path& path,
                                                const std::vector<RelistJob>& jobs,
                                                const std::set<JobId>& skip) {
    Effects effects;
    std::vector<const RelistJob*> done;
    for (const RelistJob& job : jobs)
        if (job.state == JobState::done && !skip.contains(job.id)) done.push_back(&job);
    if (done.empty()) return effects;
    RankStore store(path, true);
    // If the rank store cannot open, nothing is measured and only the error goes back.
    if (!store.ok()) {
        effects.error = store.error();
        return effects;
    }
    const DateTime now = marketplace_now();
    for (const RelistJob* job : done) {
        std::optional<JobEffect> effect = measure_job_effect(store, *job);
        // An empty result with no store error means no rank reading found the item; it is kept as
        // an empty effect, shown as having no rank data.
        if (!effect && !store.error().empty()) {
            effects.error = store.error();
            continue;  // tried again at the next listing
        }
        effects.measured[job->id] = std::move(effect);
        // A job whose effect job_effect_final calls final at this moment goes into final, and
        // later measurements skip it.
        if (job_effect_final(*job, now)) effects.final.insert(job->id);
    }
    return effects;
}

void RelistPage::keep_effects(const Effects& effects) {
    // New measurements replace older ones for the same id; final ids only ever accumulate, so
    // their last effect stays in effects_ for good.
    for (const auto& [id, effect] : effects.measured) effects_[id] = effect;
    final_effects_.insert(effects.final.begin(), effects.final.end());
    if (!effects.error.empty())
        status_->setText(
            store_failure_text(QStringLiteral("排名数据无法读取, 任务的效果暂时不显示")));
}

QString RelistPage::effect_cell(const RelistJob& job) const {
    // Done jobs not yet measured show an empty cell, the same as jobs that are not done.
    if (job.state != JobState::done) return {};
    const auto found = effects_.find(job.id);
    if (found == effects_.end()) return {};
    if (!found->second) return QStringLiteral("没有排名数据");
    return effect_verdict_text(found->second->report.verdict);
}

void RelistPage::show_effect_view() {
    jobs_tabs_->setCurrentWidget(effect_view_);
    show_selected_effect();
}

void RelistPage::show_selected_effect() {
    // Exactly one selected row is needed, and it must fall inside jobs_, since the selection is
    // mapped to jobs_ by row.
    const QList<QModelIndex> rows = jobs_list_->selectionModel()->selectedRows();
    if (rows.size() != 1 || rows.front().row() >= static_cast<int>(jobs_.size())) {
        effect_view_->show_none(
            QStringLiteral("在“任务”里选择一个完成的任务, 这里显示它移动下架时段后的效果。"));
        return;
    }
    const RelistJob& job = jobs_[static_cast<std::size_t>(rows.front().row())];
    if (job.state != JobState::done) {
        effect_view_->show_none(
            QStringLiteral("任务 %1 %2: 只有完成的任务移动了宝贝, 才有效果可看。")
                .arg(job.id)
                .arg(state_text(job.state)));
        return;
    }
    const auto found = effects_.find(job.id);
    if (found == effects_.end()) {
        effect_view_->show_none(QStringLiteral("任务 %1 的效果还在计算…").arg(job.id));
    } else if (!found->second) {
        effect_view_->show_none(
            QStringLiteral("任务 %1: 移动前后7天里没有一次排名读取找到宝贝 %2。请在「关键词监控」"
                           "为它的关键词设置排名间隔, 并填上这件宝贝, 这样才能看出移动的效果。")
                .arg(job.id)
                .arg(from_utf8(job.item_id)));
    } else {
        effect_view_->show_effect(job, *found->second);
    }
}

void RelistPage::store_failed(const QString& what, const std::string& detail) {
    // The status line gets the short text, and the failure box also carries the store's detail.
    const QString text = store_failure_text(what);
    status_->setText(text);
    context_.message_boxes().show_failure(text, kTitle, from_utf8(detail));
}

void RelistPage::show_jobs(const std::vector<RelistJob>& jobs) {
    // The selection follows its job, not its row.
    std::set<JobId> selected;
    // Selected rows are turned into job ids through the old jobs_ before it is replaced, so the
    // selection can be found again by id.
    for (const QModelIndex& index : jobs_list_->selectionModel()->selectedRows())
        if (index.row() < static_cast<int>(jobs_.size()))
            selected.insert(jobs_[static_cast<std::size_t>(index.row())].id);
    jobs_ = jobs;
    // Blocks selection signals while clearing and reselecting, and show_selected_effect is called
    // once at the end instead of once for each change.
    const QSignalBlocker quiet(jobs_list_);
    jobs_list_->clearSelection();
    jobs_list_->setRowCount(static_cast<int>(jobs.size()));
    // Starts from the last run's off-sale items and adds each item whose job is in flight; the set
    // sorts the ids and lists any item only once.
    std::set<std::string> off_sale(off_sale_.begin(), off_sale_.end());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const RelistJob& job = jobs[i];
        set_row(jobs_list_, static_cast<int>(i),
                {QString::number(job.id), from_utf8(job.item_id), to_qstring(job.title),
                 time_text(job.at), state_text(job.state), QString::number(job.attempts),
                 effect_cell(job), reason_text(job)});
        if (job_in_flight(job.state)) off_sale.insert(job.item_id);
        if (selected.contains(job.id))
            jobs_list_->selectionModel()->select(
                jobs_list_->model()->index(static_cast<int>(i), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    show_selected_effect();
    QStringList items;
    for (const std::string& id : off_sale) items << from_utf8(id);
    alarm_->setText(QStringLiteral("宝贝 %1 因任务处于下架状态, 程序会继续把它重新上架")
                        .arg(items.join(QStringLiteral(", "))));
    // The alarm stays hidden when no item is held off sale.
    alarm_->setVisible(!items.isEmpty());
}

void RelistPage::refresh_shops() {
    context_.background().run(
        this,
        [dir = store_path_.parent_path()] {
            OpenedSecrets secrets = open_secret_store(dir);
            SellerSessions sessions(*secrets.store, own_application(secrets.store.get()));
            std::string why;
            // When SellerSessions::from_environment() gives a session, no shop list is read; a
            // failed read, whose reason is dropped, also gives an empty list, and either way the
            // choice stays hidden.
            return SellerSessions::from_environment()
                       ? std::vector<std::string>{}
                       : sessions.shops(why).value_or(std::vector<std::string>{});
        },
        [this](const std::vector<std::string>& shops) {
            const std::string kept = chosen_shop();
            shop_choice_->clear();
            for (const std::string& nick : shops)
                shop_choice_->addItem(from_utf8(shop_words(nick)), QString::fromStdString(nick));
            // The earlier choice is found again by its nick; if it is gone, the first added item
            // stays current, as QComboBox selects the first item added to an empty box.
            const int again = shop_choice_->findData(QString::fromStdString(kept));
            if (again >= 0) shop_choice_->setCurrentIndex(again);
            shop_choice_->setVisible(shops.size() > 1);
            emit shops_refreshed();
        });
}

std::string RelistPage::chosen_shop() const {
    // An empty nick leaves the shop choice to open_seller_shop, which may answer that a choice is
    // needed.
    if (shop_choice_->currentIndex() < 0) return {};
    return shop_choice_->currentData().toString().toStdString();
}

void RelistPage::read_shop() {
    status_->setText(QStringLiteral("正在读取店铺…"));
    context_.background().run(
        this,
        [path = store_path_, nick = chosen_shop()] {
            ShopRead read;
            SellerShop opened = open_seller_shop(path.parent_path(), nick);
            read.nick = opened.nick;
            if (!opened.shop) {
                read.error =
                    opened.choice_needed ? QStringLiteral("请先选择店铺") : no_session_text();
                return read;
            }
            ShopFailure failure;
            if (auto items = opened.shop->on_sale_items(failure))
                read.items = std::move(*items);
            else
                read.error = shop_failure_text(failure);
            // The refusal flag is copied whether or not items came back.
            read.refused = failure.session_refused;
            return read;
        },
        [this](const ShopRead& read) {
            if (!read.error.isEmpty()) {
                status_->setText(QStringLiteral("店铺无法读取: ") + read.error);
                if (read.refused) emit session_refused(read.error);
                // shop_read is emitted on failure too, so listeners always hear the read end.
                emit shop_read();
                return;
            }
            // The items and the nick they came from are kept, so titles and new jobs both refer to
            // this read.
            shop_items_ = read.items;
            shop_read_nick_ = read.nick;
            shop_list_->setRowCount(static_cast<int>(read.items.size()));
            for (std::size_t i = 0; i < read.items.size(); ++i) {
                const ShopItem& item = read.items[i];
                set_row(shop_list_, static_cast<int>(i),
                        {from_utf8(item.id), to_qstring(item.title), QString::number(item.num),
                         time_text(item.delist_time), slot_text(item.delist_time)});
            }
            status_->setText(QStringLiteral("店铺有 %1 件宝贝在售").arg(read.items.size()));
            // The plan's items get their titles; what the seller changed on it stays.
            for (std::size_t i = 0; i < plan_grid_->items().size(); ++i) {
                const Text title = item_title(plan_grid_->items()[i].item_id);
                // An empty title leaves the grid's title as it was.
                if (!title.empty()) plan_grid_->set_title(static_cast<int>(i), title);
            }
            emit shop_read();
        });
}

Text RelistPage::item_title(const Text& item_id) const {
    // Shop items come first; otherwise the last matching data row wins, and no match gives an
    // empty title.
    for (const ShopItem& item : shop_items_)
        if (text_of_utf8(item.id) == item_id) return item.title;
    const ItemRows& rows = context_.rows().rows();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->item_id == item_id) return row->title;
    return {};
}

void RelistPage::load_plan() {
    std::vector<PlanGrid::Item> items;
    // With an outdated answer the grid is set to no items, which clears it, while the gap and the
    // answer time are still passed on.
    if (recommend_.answer_current()) {
        for (const RecommendPage::PlannedRelist& planned : recommend_.planned_relists())
            items.push_back(
                {planned.item_id, item_title(planned.item_id), planned.current, planned.slot});
    }
    plan_grid_->set_plan(std::move(items), recommend_.plan_gap_hours(), recommend_.answered_at());
    show_plan_state();
}

void RelistPage::show_plan_state() {
    QString text;
    if (plan_grid_->empty()) {
        text = QStringLiteral(
            "没有计划: 先在“下架建议”页填入自己宝贝的链接 (或从店铺读取) 并生成建议。");
    } else if (!recommend_.answer_current()) {
        text =
            QStringLiteral("“下架建议”的建议已过期 (数据列表变了): 请重新生成建议后再生成任务。");
    } else {
        text = QStringLiteral("计划: %1 件宝贝, 勾选了 %2 件。核对后按“按建议生成任务”。")
                   .arg(plan_grid_->items().size())
                   .arg(plan_grid_->chosen().size());
    }
    plan_line_->setText(text);
    // The button works only with a plan that comes from the current answer.
    plan_button_->setEnabled(!plan_grid_->empty() && recommend_.answer_current());
}

void RelistPage::plan_to_jobs() {
    // Currency is checked again at press time, and an outdated plan makes no jobs.
    if (!recommend_.answer_current()) {
        show_plan_state();
        context_.message_boxes().show_message(
            plan_grid_->empty() ? plan_line_->text()
                                : QStringLiteral("数据列表在生成建议之后变了, 这个计划已过期。请在"
                                                 "“下架建议”页重新生成建议。"),
            kTitle, MessageBoxes::Icon::Information);
        return;
    }
    const std::vector<PlanGrid::Choice> chosen = plan_grid_->chosen();
    if (chosen.empty()) {
        context_.message_boxes().show_message(QStringLiteral("计划里没有勾选的宝贝, 不生成任务。"),
                                              kTitle, MessageBoxes::Icon::Information);
        return;
    }
    const DateTime& now = recommend_.answered_at();
    // Slot names are worked out against the answer's time, the same reference the plan used.
    const auto slot_name = [&now](int slot) {
        const DateTime start = slot_start(slot, now);
        return weekday_hour_text(weekday_of(start), start.hour);
    };
    QString question = QStringLiteral(
        "以下宝贝将在指定时间(北京时间)先下架再重新上架, "
        "此后每周在新时段下架:\n");
    // A relisting time that has passed since the answer keeps its weekday and hour: the job
    // comes at their next turn.
    const DateTime clock = marketplace_now();
    std::vector<NewJob> jobs;
    for (const PlanGrid::Choice& choice : chosen) {
        const PlanGrid::Item& item = choice.item;
        // For example, a choice for Monday 10:00 pressed on Tuesday becomes next Monday 10:00; a
        // time still ahead is kept as it is.
        const DateTime at = next_weekly_time(choice.at, clock);
        // The job names the shop its items were read from, else the one chosen.
        jobs.push_back({utf8_of(item.item_id), item.title, at,
                        shop_items_.empty() ? chosen_shop() : shop_read_nick_});
        question +=
            QStringLiteral("\n宝贝 %1 %2: %3 → %4 (%5 重新上架)")
                .arg(to_qstring(item.item_id),
                     item.title.empty() ? QStringLiteral("(标题未知)") : to_qstring(item.title),
                     item.current ? slot_name(*item.current) : QStringLiteral("现在时段未知"),
                     slot_name(item.slot), time_text(at));
        // The seller is told when a chosen time was moved, with the time it had.
        if (at != choice.at)
            question +=
                QStringLiteral(" (%1 已过, 改为下一个同一星期几和时刻)").arg(time_text(choice.at));
    }
    // For example, 5 items with 3 chosen tells of 2 left out.
    const std::size_t left_out = plan_grid_->items().size() - chosen.size();
    if (left_out > 0)
        question += QStringLiteral("\n\n另有 %1 件宝贝没有勾选, 不生成任务。").arg(left_out);
    question += QStringLiteral("\n\n生成这些任务吗?");
    // No job is made unless the seller confirms the whole list.
    if (!context_.message_boxes().ask_yes_no(question, kTitle, MessageBoxes::Icon::Question))
        return;
    add_jobs(jobs, false);
}

void RelistPage::add_jobs(const std::vector<NewJob>& jobs, bool replace) {
    context_.background().run(
        this,
        [path = store_path_, jobs, replace] {
            JobStore store(path);
            // A store that fails to open gives an empty result that carries the store's error.
            Added added{store.ok() ? store.add(jobs, replace) : AddResult{}, replace};
            if (!store.ok()) added.result.error = store.error();
            return added;
        },
        [this, jobs](const Added& added) {
            const AddResult& result = added.result;
            if (!result.error.empty()) {
                store_failed(QStringLiteral("任务没有生成"), result.error);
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
                // With a job running, or on the replacing attempt itself, nothing is asked again,
                // so the seller is asked to replace at most once.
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
            CancelAnswer answer;
            // Each id is cancelled on its own, so one refusal does not stop the rest.
            for (JobId id : ids) {
                std::string why;
                switch (store.cancel(id, why)) {
                    case CancelResult::cancelled:
                        break;
                    case CancelResult::running:
                        answer.refused << QStringLiteral("任务 %1 正在执行, 不能取消").arg(id);
                        break;
                    case CancelResult::not_planned:
                        answer.refused
                            << QStringLiteral("任务 %1 已不是计划中的任务, 不用取消").arg(id);
                        break;
                    case CancelResult::unknown:
                        answer.refused << QStringLiteral("任务 %1 已不存在").arg(id);
                        break;
                    case CancelResult::failed:
                        answer.store_error = why;
                        break;
                }
            }
            return answer;
        },
        [this](const CancelAnswer& answer) {
            if (!answer.store_error.empty())
                store_failed(QStringLiteral("任务没有取消"), answer.store_error);
            else
                status_->setText(answer.refused.isEmpty()
                                     ? QStringLiteral("任务已取消")
                                     : QStringLiteral("未能取消: ") +
                                           answer.refused.join(QStringLiteral("; ")));
            // The jobs are reread after every cancel, failed or not, so the table shows the
            // store's real states.
            refresh_jobs();
        });
}

void RelistPage::run_due_jobs() {
    // A press says what happened even when nothing was due; the minute's run only when it did.
    if (sender() == findChild<QPushButton*>(QStringLiteral("run_jobs_button"))) run_asked_ = true;
    // A call during a run only leaves the press flag set, so the running answer still reports it.
    if (running_) return;
    running_ = true;
    context_.background().run(
        this,
        [path = store_path_, skip = final_effects_] {
            std::pair<RunResult, Effects> answer;
            RunResult& result = answer.first;
            JobStore store(path);
            // Missed jobs move to next week whether or not the shop can be reached.
            result.moved = move_missed_jobs(store);
            // Shops are opened only when jobs are due, so a run with nothing due needs no session.
            const RunReport plan = plan_relist_jobs(store);
            if (plan.due > 0) {
                // Each job with its shop's session; another shop's is left to its host.
                SellerShops shops(path.parent_path());
                if (shops.problem().empty())
                    result.report = run_relist_jobs(
                        store, [&shops](const std::string& shop) { return shops.shop_for(shop); });
                else
                    result.no_session = true;
                // The due count is kept even without a session, so show_report can say how many
                // jobs could not run.
                result.report.due = plan.due;
            }
            if (auto jobs = store.list()) result.jobs = std::move(*jobs);
            answer.second = measure_effects(path, result.jobs, skip);
            return answer;
        },
        [this](const std::pair<RunResult, Effects>& answer) {
            const RunResult& result = answer.first;
            // Cleared only in the answer, so the next tick or press may start a new run.
            running_ = false;
            // A missed job's move is told rather than "nothing due".
            show_report(result.moved, {}, false);
            show_report(result.report, result.no_session ? no_session_text() : QString(),
                        run_asked_ && result.moved.moved == 0);
            // The flag is cleared after use, so a later quiet tick does not report.
            run_asked_ = false;
            keep_effects(answer.second);
            show_jobs(result.jobs);
            emit run_finished();
        });
}

void RelistPage::show_report(const RunReport& report, const QString& why_not, bool asked) {
    // A report of moved jobs returns before off_sale_ is touched, so the run report decides what
    // is held off sale.
    if (report.moved > 0) {
        status_->setText(
            QStringLiteral("%1 个任务错过了时间, 已改到下周同一时间").arg(report.moved));
        return;
    }
    off_sale_ = report.off_sale_items;
    // With nothing due, only a press gets a message, and it names the next planned time if there
    // is one.
    if (report.due == 0) {
        if (asked) {
            const std::optional<RelistJob> next = next_planned_job();
            status_->setText(next ? QStringLiteral("现在没有到期的任务; 下一个在 %1 (北京时间)")
                                        .arg(time_text(next->at))
                                  : QStringLiteral("现在没有到期的任务"));
        }
        return;
    }
    if (!why_not.isEmpty()) {
        status_->setText(QStringLiteral("%1 个任务到期, 无法执行: ").arg(report.due) + why_not);
        return;
    }
    QString text =
        QStringLiteral("执行了到期任务: %1 个完成, %2 个失败").arg(report.done).arg(report.failed);
    if (report.not_run > 0)
        text += QStringLiteral(", %1 个因开放平台没有应答下次再试").arg(report.not_run);
    if (report.held > 0) text += QStringLiteral(", %1 个正由另一个程序执行").arg(report.held);
    // A refused session is both written to the status line and sent out through session_refused.
    if (report.refused > 0) {
        text += QStringLiteral("。会话已失效，请在「账户」页重新授权");
        emit session_refused(QStringLiteral("开放平台拒绝了会话 (执行任务时)"));
    }
    // Store errors during the run are told after the counts, without their detail.
    if (!report.store_errors.empty())
        text += QStringLiteral("\n") + store_failure_text(QStringLiteral("有的执行步骤没有记下"));
    status_->setText(text);
}

}  // namespace delist
