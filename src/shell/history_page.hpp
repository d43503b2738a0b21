#pragma once
// The page "历史": the saved reads (time, entry, rows, failures). "载入" replaces the data list
// with a saved read's rows or appends them as a read does, as the seller chooses; "对比" compares
// two reads of one entry (items new, gone, moved to another weekday or hour, with their sales
// change); "删除" deletes; "导出" and "导出对比" write the selected read or the comparison to a CSV
// or Excel file. Every completed read is saved while the box "保存每次读取" is ticked; clearing it
// holds until the program ends. Below, the watches that read ranks: keyword, interval, own items,
// the latest rank read kept and how many are kept. The database is only ever opened on the window's
// background pool: another program holding it makes the page busy for a moment, never the window.
// The watches have a page of their own (watch_page).

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "shell/completed_read.hpp"
#include "store/saved_reads.hpp"
#include "store/table.hpp"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace delist {

class FileExporter;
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

  signals:
    // A save has ended: the new read's id, or 0 when it could not be written.
    void read_saved(delist::ReadId id);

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
    // The store failed: the page's line says so; at what the seller asked for, a box gives the
    // store's own words as its details.
    void show_store_error(const QString& what, const std::string& error, bool asked = false);
    void show_rank_watches(const Listing& listing);
    // A selected read is gone: says so and lists again.
    void show_gone();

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
    QTableWidget* rank_watches_list_ = nullptr;
    std::vector<QPushButton*> store_buttons_;
    QPushButton* export_comparison_button_ = nullptr;
};

}  // namespace delist
