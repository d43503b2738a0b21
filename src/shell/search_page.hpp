#pragma once
// The page "直观数据": the search entry, the page count, "读取数据" with its read on a worker, the
// button "数据处理" with its menu, and the data list with its menu. The progress line of a read
// sits under the tab control; after a read with failures its link "详情" lists them.

#include <QWidget>

#include "shell/completed_read.hpp"

class QComboBox;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace delist {

class DesignTabs;
class FileExporter;
class PageContext;
class ReadFailuresDialog;
class SearchReadRunner;
class SettingsPage;

class SearchPage : public QWidget {
    Q_OBJECT
  public:
    // Ctrl+E on the data list writes its rows through the exporter.
    SearchPage(DesignTabs& tabs, PageContext& context, const SettingsPage& settings,
               FileExporter& exporter);

    // The entry box zedi链接编辑框 as it reads now.
    Text entry() const;

    // "读取数据": reads the entry's result pages on a worker; rows arrive as they are complete.
    void start_search_read();
    bool search_read_running() const;

    // "打开宝贝地址": the selected row's item page in the web browser.
    void open_item_page();
    // "清空列表": empties the data list and the entry box.
    void clear_data_list();

    // The read's line under the tab control, kept there as the window grows.
    void move_read_line(int taller, int wider);

  signals:
    // A pick in the menu of "数据处理": 数据分析1..3 as 0..2.
    void analysis_requested(int list);
    // A read has ended; sent before its completion message.
    void read_completed(const delist::CompletedRead& read);
    // A read has ended and its completion message was closed.
    void search_read_finished();

  private:
    void show_data_list_menu(QWidget* where, const QPoint& pos);
    void take_rows(const ItemRows& rows);
    void show_read_progress(const SearchProgress& progress);
    void finish_search_read(const SearchOutcome& outcome);

    PageContext& context_;
    const SettingsPage& settings_;
    QLineEdit* link_edit_ = nullptr;
    QComboBox* page_count_box_ = nullptr;
    QPushButton* read_button_ = nullptr;
    QTableView* data_list_ = nullptr;
    QMenu* data_list_menu_ = nullptr;
    QMenu* processing_menu_ = nullptr;
    QLabel* read_progress_ = nullptr;
    QAction* no_cache_action_ = nullptr;
    SearchProgress last_progress_;
    bool retry_waiting_ = false;
    QPushButton* read_details_ = nullptr;  // "详情" when the last read told failures
    ReadFailuresDialog* failures_dialog_ = nullptr;
    SearchReadRunner* search_runner_ = nullptr;
    CompletedRead read_;  // the read that runs
};

}  // namespace delist
