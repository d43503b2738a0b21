#pragma once
// The page "上下架计划": the seller's items on sale with the slot each delists in now; the plan of
// "下架建议" on a week grid (PlanGrid) to check, untick and move before it becomes jobs (after a
// confirmation naming every item, its title, its old and new slot); the relisting jobs with
// their states, the verdict of each done job's move, and cancelling; the "效果" view beside the
// jobs shows the selected done job's effect. While the window is open it runs the due jobs every
// minute through the same runner as `delist-cli schedule run`, on the window's pool; a red line
// stays while any item is off sale because of a job. It shows whether the systemd timer that runs
// jobs while the window is closed is enabled, and offers to enable it.

#include <QWidget>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "act/job_effect.hpp"
#include "act/relist_jobs.hpp"
#include "act/relist_runner.hpp"
#include "act/shop_client.hpp"
#include "shell/recommend_page.hpp"
#include "shell/schedule_timer.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTimer;

namespace delist {

class EffectView;
class PageContext;
class PlanGrid;

class RelistPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRunEveryMs = 60 * 1000;

    RelistPage(PageContext& context, const RecommendPage& recommend,
               const std::filesystem::path& store_path = default_reads_path());
    ~RelistPage() override;

    // "读取店铺": the shop chosen in "shop_choice" (shown when several are authorized).
    void read_shop();
    // Reads the authorized shops again into "shop_choice".
    void refresh_shops();
    // The nick chosen in "shop_choice" (the only shop's when there is one), or empty.
    std::string chosen_shop() const;
    // "按建议生成任务": one job per ticked item of the plan grid, once the seller confirms.
    void plan_to_jobs();
    // "取消任务": the selected planned jobs.
    void cancel_selected();
    // Runs the due jobs (and every recovery) now, unless a run is under way.
    void run_due_jobs();
    bool running() const { return running_; }
    void refresh_jobs();

    PlanGrid& plan_grid() { return *plan_grid_; }
    // Shows the "效果" view of the selected job.
    void show_effect_view();

    // The timer asked about and enabled; the systemd user timer unless a test gives another.
    void set_schedule_timer(std::shared_ptr<ScheduleTimer> timer);
    void refresh_timer_state();
    // "启用定时任务": says what it does, then enables the timer once the seller agrees.
    void enable_timer();
    // The timer as last asked; nothing until it has answered.
    const std::optional<TimerState>& timer_state() const { return timer_state_; }
    // The earliest planned job as last listed.
    std::optional<RelistJob> next_planned_job() const;

  signals:
    // A run of the due jobs has ended.
    void run_finished();
    // The jobs list has been read again.
    void jobs_refreshed();
    // The shop's items have been read, or the status line says why not.
    void shop_read();
    // The authorized shops have been read into "shop_choice".
    void shops_refreshed();
    // The timer's state has been asked, or an enable has ended.
    void timer_state_changed();
    // The platform refused the seller's session, for this reason.
    void session_refused(const QString& reason);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The done jobs' effects as measured last: nothing for a job no rank read found.
    struct Effects {
        std::map<JobId, std::optional<JobEffect>> measured;
        std::set<JobId> final;  // no longer change: never measured again
        std::string error;
    };
    static Effects measure_effects(const std::filesystem::path& path,
                                   const std::vector<RelistJob>& jobs, const std::set<JobId>& skip);
    void keep_effects(const Effects& effects);
    void show_selected_effect();
    QString effect_cell(const RelistJob& job) const;
    // The store failed at what the seller asked for: the page's line says so, a box gives the
    // store's own words as its details.
    void store_failed(const QString& what, const std::string& detail);

    // The item's title in the shop as last read, else in the data list; empty when neither
    // holds it.
    Text item_title(const Text& item_id) const;
    void load_plan();
    void show_plan_state();
    void show_jobs(const std::vector<RelistJob>& jobs);
    void show_report(const RunReport& report, const QString& why_not, bool asked);
    void show_timer_state();
    // Adds the jobs; asks before replacing an item's planned job.
    void add_jobs(const std::vector<NewJob>& jobs, bool replace);

    PageContext& context_;
    const RecommendPage& recommend_;
    std::filesystem::path store_path_;
    std::shared_ptr<ScheduleTimer> schedule_timer_;
    std::optional<TimerState> timer_state_;
    bool running_ = false;
    bool run_asked_ = false;             // "立即执行" was pressed for the run under way
    std::vector<std::string> off_sale_;  // items the last run left off sale
    std::vector<ShopItem> shop_items_;   // as last read
    std::string shop_read_nick_;         // the shop they were read from
    std::vector<RelistJob> jobs_;        // as last listed
    std::map<JobId, std::optional<JobEffect>> effects_;
    std::set<JobId> final_effects_;

    QLabel* status_ = nullptr;
    QLabel* alarm_ = nullptr;
    QLabel* timer_line_ = nullptr;
    QPushButton* timer_button_ = nullptr;
    QLabel* plan_line_ = nullptr;
    QComboBox* shop_choice_ = nullptr;
    QTableWidget* shop_list_ = nullptr;
    PlanGrid* plan_grid_ = nullptr;
    QPushButton* plan_button_ = nullptr;
    QTableWidget* jobs_list_ = nullptr;
    QTabWidget* jobs_tabs_ = nullptr;
    EffectView* effect_view_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace delist
