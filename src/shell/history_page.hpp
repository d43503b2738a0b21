#pragma once
// The page "历史": the saved reads (time, entry, rows, failures). "载入" appends a saved read's
// rows to the data list as a read does; "对比" compares two reads of one entry (items new, gone,
// moved to another weekday or hour, with their sales change); "删除" deletes; "导出" and "导出对比"
// write the selected read or the comparison to a CSV or Excel file. Every completed read is
// saved while the box "保存每次读取" is ticked; clearing it holds until the program ends. The
// database is only ever opened on the window's background pool: another program holding it makes
// the page busy for a moment, never the window.
//
// Below them the watches: keywords read again every few hours ("添加关注", "删除关注", "立即运行"),
// each with its last digest. While the window is open the page runs the watches that are due on
// the window's pool, as the hourly timer of the system would; every run writes its digest page
// into the data folder and each new alert becomes a desktop notification that opens it.

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "shell/completed_read.hpp"
#include "store/saved_reads.hpp"
#include "store/table.hpp"
#include "store/watches.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace delist {

class DesktopNotifier;
class FileExporter;
struct WatchRunReport;
class PageContext;

class HistoryPage : public QWidget {
    Q_OBJECT
  public:
    HistoryPage(PageContext& context, FileExporter& exporter,
                const std::filesystem::path& store_path = default_reads_path());
    ~HistoryPage() override;

    // Keeps a read that has ended, off the window's thread; the list follows when it is written.
    void save_read(const CompletedRead& read);
    bool saving() const;
    // True while the page waits for the database: its buttons are off and it says so.
    bool busy() const { return busy_jobs_ > 0; }

    void refresh();
    void load_selected();
    void compare_selected();
    void delete_selected();
    void export_selected();
    void export_comparison();

    // How often due watches are looked for while the window is open.
    static constexpr int kWatchCheckEveryMs = 60 * 1000;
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
    // A save has ended: the new read's id, or 0 when it could not be written.
    void read_saved(delist::ReadId id);
    // A watch run has ended and its digest is shown.
    void watches_run_finished();

  protected:
    // delist-cli may have saved reads meanwhile: the list is read again whenever it is shown.
    void showEvent(QShowEvent* event) override;

  private:
    struct Listing;

    // Runs work (which opens the store on its own thread) on the window's pool, the page busy
    // meanwhile, then done(result) here.
    template <typename Work, typename Done>
    void run_store_job(Work work, Done done);
    void set_busy(bool busy);
    void show_listing(const Listing& listing, int generation);
    void show_comparison(const SavedRead& first, const SavedRead& second);
    std::vector<ReadId> selected_ids() const;
    // Loads the one selected read and hands it to `use`, or says why not (nothing or several
    // selected, or the store failed, told as `failure`).
    void with_one_selected(const QString& failure, std::function<void(SavedRead)> use);
    void show_store_error(const QString& what, const std::string& error);
    QWidget* watch_box();
    void show_watches(const std::vector<Watch>& watches, const std::string& error);
    void show_watch_digest();
    void show_run(const WatchRunReport& report, const std::string& error, const QString& page);
    void open_digest(const QString& page);

    PageContext& context_;
    FileExporter& exporter_;
    std::filesystem::path store_path_;
    std::vector<SavedReadSummary> reads_;
    Table comparison_;
    bool store_usable_ = true;
    int busy_jobs_ = 0;
    // Listings are numbered: one that ends after a later one is not shown.
    int listings_started_ = 0;
    int listing_shown_ = 0;

    QCheckBox* save_box_ = nullptr;
    QLabel* status_line_ = nullptr;
    QLabel* busy_line_ = nullptr;
    QTableWidget* reads_list_ = nullptr;
    QTableWidget* comparison_list_ = nullptr;
    std::vector<QPushButton*> store_buttons_;
    QPushButton* export_comparison_button_ = nullptr;

    std::vector<Watch> watches_;
    bool watches_running_ = false;
    QString last_digest_page_;
    DesktopNotifier* notifier_ = nullptr;
    QLineEdit* watch_keyword_ = nullptr;
    QSpinBox* watch_pages_ = nullptr;
    QSpinBox* watch_every_ = nullptr;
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
