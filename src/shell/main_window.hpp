#pragma once
// The program's one window: the tab control 高级选择夹1 with its pages, one class each (search,
// three analysis pages, settings, help), and what the pages share (PageContext); the start-up
// sequence, the notice, the folder decoration and the close question. The window wires the pages
// together: the menu "数据处理" of the search page fills an analysis page and shows it.
//
// The program applies the skin (shell/skin.hpp) before it constructs the window.

#include <QWidget>
#include <array>
#include <memory>

#include "market/item_row.hpp"
#include "shell/background_work.hpp"
#include "shell/page_context.hpp"

class QLabel;

namespace delist {

class AnalysisPage;
class DesignTabs;
class FileExporter;
class HelpPage;
class RecommendPage;
class HistoryPage;
class RelistPage;
class WatchPage;
class SearchPage;
class SettingsPage;

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kAnalysisLists = 3;

    MainWindow();
    ~MainWindow() override;

    // The start-up sequence; the program runs it once the window is shown.
    void start();

    SearchPage& search_page() { return *search_page_; }
    // Analysis list 0..2 (zedi分析列表框1..3) and its page "数据处理1..3".
    AnalysisPage& analysis_page(int list);
    SettingsPage& settings_page() { return *settings_page_; }
    HelpPage& help_page() { return *help_page_; }
    // "下架建议", the first page after the six of the design.
    RecommendPage& recommend_page() { return *recommend_page_; }
    // "历史": the saved reads; every completed read goes there.
    HistoryPage& history_page() { return *history_page_; }
    // "关键词监控": the watches, their digests and alerts.
    WatchPage& watch_page() { return *watch_page_; }
    // "上下架计划": the plan's check, the jobs and the timer that runs them.
    RelistPage& relist_page() { return *relist_page_; }
    // The exports of the history page and of Ctrl+E on the data list and the analysis lists.
    FileExporter& exporter() { return *exporter_; }
    PageContext& context() { return *context_; }

    // The data list's rows: appended at the end, each numbered by the list's row count right
    // after it went in; removed only all together.
    const ItemRows& rows() const { return context_->rows().rows(); }
    void append_rows(const ItemRows& rows) { context_->rows().append(rows); }

    // The title of the last search read, shown in the distribution captions.
    const Text& search_caption() const { return context_->search_caption(); }
    void set_search_caption(const Text& caption) { context_->set_search_caption(caption); }

    // A pick in the menu "数据处理": fills list 0..2 by sales with its caption, then shows its
    // page.
    void run_analysis_menu(int list);

    void fetch_notice();
    void write_folder_decoration();

    MessageBoxes& message_boxes() { return context_->message_boxes(); }
    void set_message_boxes(std::unique_ptr<MessageBoxes> boxes);
    // How addresses are handed to the web browser.
    void set_url_opener(std::function<void(const QUrl&)> opener);
    // The clock of the fills and reads.
    void set_clock(std::function<DateTime()> clock);
    const ShellPaths& paths() const { return context_->paths(); }
    void set_paths(const ShellPaths& paths) { context_->set_paths(paths); }

  signals:
    // The user answered Yes to the close question; the window closes right after.
    void close_confirmed();
    // The notice file has been read and its notice or question shown.
    void notice_handled();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void handle_notice(const Text& file);
    QString download_page() const;

    std::unique_ptr<PageContext> context_;
    std::unique_ptr<FileExporter> exporter_;
    DesignTabs* tabs_ = nullptr;
    SearchPage* search_page_ = nullptr;
    std::array<AnalysisPage*, kAnalysisLists> analysis_pages_{};
    SettingsPage* settings_page_ = nullptr;
    HelpPage* help_page_ = nullptr;
    RecommendPage* recommend_page_ = nullptr;
    HistoryPage* history_page_ = nullptr;
    RelistPage* relist_page_ = nullptr;
    WatchPage* watch_page_ = nullptr;
    QLabel* notice_label_ = nullptr;
    BackgroundJob notice_job_;
};

}  // namespace delist
