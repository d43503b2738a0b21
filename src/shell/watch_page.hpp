#pragma once
// The page "关键词监控": keywords read again every few hours ("添加关注", "删除关注", "立即运行"),
// each with its last digest; a watch may also read just its result pages every few hours and
// keep where every item stood (its rank interval), for the effect of a move. While the window is
// open the page runs the watches that are due on the window's pool, as the hourly timer of the
// system would; every run writes its digest page into the data folder and each new alert becomes a
// desktop notification that opens it.

#include <QString>
#include <QWidget>
#include <filesystem>
#include <vector>

#include "store/saved_reads.hpp"
#include "store/watches.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace delist {

class DesktopNotifier;
class PageContext;
struct RankWatchResult;
struct WatchRunReport;

class WatchPage : public QWidget {
    Q_OBJECT
  public:
    // How often due watches are looked for while the window is open.
    static constexpr int kWatchCheckEveryMs = 60 * 1000;

    WatchPage(PageContext& context, const std::filesystem::path& store_path = default_reads_path());
    ~WatchPage() override;

    // Alerts of watch runs go to the desktop through it (none: no notifications).
    void set_notifier(DesktopNotifier* notifier);
    void add_watch();
    void remove_selected_watches();
    // Every watch now ("立即运行"), or those that are due (the timer).
    void run_watches(bool all);
    void refresh_watches();
    bool watches_running() const { return watches_running_; }
    // The digest page the last run wrote, empty before.
    const QString& last_digest_page() const { return last_digest_page_; }

  signals:
    // A watch run has ended and its digest is shown; its reads are saved.
    void watches_run_finished();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The store failed: the page's line says so; at what the seller asked for, a box gives the
    // store's own words as its details.
    void show_store_error(const QString& what, const std::string& error, bool asked = false);
    void show_watches(const std::vector<Watch>& watches, const std::string& error);
    void show_watch_digest();
    void show_run(const WatchRunReport& report, const std::string& error, const QString& page);
    // The rank reads of a run: how many were kept.
    void show_rank_run(const std::vector<RankWatchResult>& results);
    void open_digest(const QString& page);

    PageContext& context_;
    std::filesystem::path store_path_;
    std::vector<Watch> watches_;
    bool watches_running_ = false;
    QString last_digest_page_;
    DesktopNotifier* notifier_ = nullptr;

    QLabel* status_line_ = nullptr;
    QLineEdit* watch_keyword_ = nullptr;
    QSpinBox* watch_pages_ = nullptr;
    QSpinBox* watch_every_ = nullptr;
    QSpinBox* watch_rank_every_ = nullptr;
    QLineEdit* watch_own_items_ = nullptr;
    QLineEdit* watch_own_sales_ = nullptr;
    QTableWidget* watches_list_ = nullptr;
    QPlainTextEdit* digest_view_ = nullptr;
    QLabel* digest_path_ = nullptr;
    QPushButton* open_digest_button_ = nullptr;
    QPushButton* run_watches_button_ = nullptr;
    QTimer* watch_timer_ = nullptr;
};

}  // namespace delist
