#pragma once
// The page "上下架计划": the seller's items on sale with the slot each delists in now, the
// relisting jobs with their states, the plan of "下架建议" turned into jobs (after a confirmation
// naming every item and time), and cancelling. While the window is open it runs the due jobs
// every minute through the same runner as `delist-cli schedule run`, on the window's pool; a red
// line stays while any item is off sale because of a job.

#include <QWidget>
#include <filesystem>
#include <vector>

#include "act/relist_jobs.hpp"
#include "act/relist_runner.hpp"
#include "shell/recommend_page.hpp"

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace delist {

class PageContext;

class RelistPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRunEveryMs = 60 * 1000;

    RelistPage(PageContext& context, const RecommendPage& recommend,
               const std::filesystem::path& store_path = default_reads_path());
    ~RelistPage() override;

    // "读取店铺".
    void read_shop();
    // "按建议生成任务": one job per placed item of the plan, once the seller confirms.
    void plan_to_jobs();
    // "取消任务": the selected planned jobs.
    void cancel_selected();
    // Runs the due jobs (and every recovery) now, unless a run is under way.
    void run_due_jobs();
    bool running() const { return running_; }
    void refresh_jobs();

  signals:
    // A run of the due jobs has ended.
    void run_finished();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The item's title in the shop list as last read; empty when it is not there.
    QString shop_title(const QString& item_id) const;
    void show_jobs(const std::vector<RelistJob>& jobs);
    void show_report(const RunReport& report, const std::string& why_not);
    // Adds the jobs; asks before replacing an item's planned job.
    void add_jobs(const std::vector<NewJob>& jobs, bool replace);

    PageContext& context_;
    const RecommendPage& recommend_;
    std::filesystem::path store_path_;
    bool running_ = false;
    std::vector<std::string> off_sale_;  // items the last run left off sale

    QLabel* status_ = nullptr;
    QLabel* alarm_ = nullptr;
    QTableWidget* shop_list_ = nullptr;
    QTableWidget* jobs_list_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace delist
