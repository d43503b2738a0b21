#include "shell/main_window.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QUrl>
#include <algorithm>

#include "market/notice_file.hpp"
#include "market/settings.hpp"
#include "shell/account_page.hpp"
#include "shell/analysis_page.hpp"
#include "shell/design_controls.hpp"
#include "shell/design_tabs.hpp"
#include "shell/desktop_notifier.hpp"
#include "shell/file_exporter.hpp"
#include "shell/folder_decoration.hpp"
#include "shell/help_page.hpp"
#include "shell/history_page.hpp"
#include "shell/qt_text.hpp"
#include "shell/recommend_page.hpp"
#include "shell/relist_page.hpp"
#include "shell/search_page.hpp"
#include "shell/settings_page.hpp"
#include "shell/shell_resources.hpp"
#include "shell/watch_page.hpp"
#include "web/http_request.hpp"

namespace delist {

MainWindow::MainWindow()
    : context_(std::make_unique<PageContext>()),
      exporter_(std::make_unique<FileExporter>(*context_)) {
    ensure_shell_resources();
    setWindowTitle(QStringLiteral("下架规划 1.0 宝贝下架时间安排 避开与同行热销宝贝同时下架"));
    setWindowIcon(QIcon(QStringLiteral(":/program_icon.png")));
    setGeometry(50, 50, 748, 658);
    // Smaller, the designed pages would be cut off; larger, the later pages grow.
    setMinimumSize(748, 658);

    tabs_ = named(new DesignTabs(this), QStringLiteral("高级选择夹1"));
    tabs_->setGeometry(4, 5, 740, 618);
    // The search and analysis pages read the settings page, so it is made first.
    settings_page_ = new SettingsPage(*tabs_);
    search_page_ = new SearchPage(*tabs_, *context_, *settings_page_, *exporter_);
    for (int list = 0; list < kAnalysisLists; ++list) {
        analysis_pages_[static_cast<std::size_t>(list)] =
            new AnalysisPage(list, *tabs_, *context_, *settings_page_, *exporter_);
    }
    help_page_ = new HelpPage(*tabs_, *context_);

    tabs_->add_page(search_page_, QStringLiteral("直观数据"));
    for (int list = 0; list < kAnalysisLists; ++list) {
        tabs_->add_page(&analysis_page(list), QStringLiteral("数据处理%1").arg(list + 1));
    }
    tabs_->add_page(settings_page_, QStringLiteral("配置"));
    tabs_->add_page(help_page_, QStringLiteral("说明"));
    // Pages of later features go here, after the six of the design.
    recommend_page_ = named(new RecommendPage(*context_, *settings_page_, *exporter_),
                            QStringLiteral("recommend_page"));
    tabs_->add_page(recommend_page_, QStringLiteral("下架建议"));
    history_page_ = new HistoryPage(*context_, *exporter_);
    tabs_->add_page(history_page_, QStringLiteral("历史"));
    watch_page_ = new WatchPage(*context_);
    // The watches' alerts go to the desktop; a click opens the run's digest page.
    watch_page_->set_notifier(new DesktopNotifier(this));
    tabs_->add_page(watch_page_, QStringLiteral("关键词监控"));
    // A watch run saves its reads.
    connect(watch_page_, &WatchPage::watches_run_finished, history_page_, &HistoryPage::refresh);
    relist_page_ = new RelistPage(*context_, *recommend_page_);
    recommend_page_->set_shop_choice([relist = relist_page_] { return relist->chosen_shop(); });
    tabs_->add_page(relist_page_, QStringLiteral("上下架计划"));
    auto* account_page = new AccountPage(*context_);
    tabs_->add_page(account_page, QStringLiteral("账户"));
    // A session the platform refuses shows as such on "账户".
    connect(relist_page_, &RelistPage::session_refused, account_page,
            &AccountPage::show_session_refused);
    connect(recommend_page_, &RecommendPage::session_refused, account_page,
            &AccountPage::show_session_refused);

    // Never shown: it keeps the notice of the start-up.
    notice_label_ = design_label(QStringLiteral("标签23"), {});
    tabs_->place(&analysis_page(0), notice_label_, {188, 243, 520, 24});
    notice_label_->hide();

    connect(search_page_, &SearchPage::analysis_requested, this, &MainWindow::run_analysis_menu);
    connect(search_page_, &SearchPage::read_completed, history_page_, &HistoryPage::save_read);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabs_->widget(index) == help_page_) help_page_->show_help_page();
    });
}

// The pages go first: a running read ends and no answer reaches them; then the shared pool ends
// its jobs.
MainWindow::~MainWindow() {
    delete tabs_;
}

AnalysisPage& MainWindow::analysis_page(int list) {
    return *analysis_pages_.at(static_cast<std::size_t>(list));
}

void MainWindow::start() {
    for (AnalysisPage* page : analysis_pages_) page->prepare_analysis_list();
    // The close question names the next job when no timer runs it.
    relist_page_->refresh_jobs();
    relist_page_->refresh_timer_state();
    tabs_->setCurrentIndex(0);
    QCoreApplication::processEvents();
    fetch_notice();
    write_folder_decoration();
}

void MainWindow::run_analysis_menu(int list) {
    AnalysisPage& page = analysis_page(list);
    if (page.run_menu_fill(search_page_->entry())) tabs_->setCurrentWidget(&page);
}

void MainWindow::fetch_notice() {
    notice_job_.cancel();
    notice_job_ = context_->background().run(
        this, [url = market_settings().notice_url] { return http_request_text(url); },
        [this](const Text& file) { handle_notice(file); });
}

void MainWindow::handle_notice(const Text& file) {
    const Notice notice = parse_notice(file);
    notice_label_->setText(to_qstring(notice.notice));
    if (notice.status == to_text(QStringLiteral("更新"))) {
        if (message_boxes().ask_yes_no(QStringLiteral("发现新版本.是否免费获取最新版本？"),
                                       QStringLiteral("更新询问"), MessageBoxes::Icon::None)) {
            context_->open_url(QUrl(download_page()));
        }
    } else if (notice.status == to_text(QStringLiteral("广告"))) {
        message_boxes().show_message(notice_label_->text(), QStringLiteral("提示"),
                                     MessageBoxes::Icon::Information);
    }
    emit notice_handled();
}

QString MainWindow::download_page() const {
    // The maker's server is the one that serves the notice file.
    return QStringLiteral("http://") + to_qstring(url_host(market_settings().notice_url, 1)) +
           QStringLiteral("/download.html");
}

void MainWindow::write_folder_decoration() {
    delist::write_folder_decoration(paths().run_dir, paths().data_dir);
}

void MainWindow::set_message_boxes(std::unique_ptr<MessageBoxes> boxes) {
    context_->set_message_boxes(std::move(boxes));
}

void MainWindow::set_url_opener(std::function<void(const QUrl&)> opener) {
    context_->set_url_opener(std::move(opener));
}

void MainWindow::set_clock(std::function<DateTime()> clock) {
    context_->set_clock(std::move(clock));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The tab control takes the room the window is given, the read's line staying under it;
    // the six designed pages keep their controls where they are, the later pages grow.
    const QSize designed(748, 658);
    const int wider = std::max(0, width() - designed.width());
    const int taller = std::max(0, height() - designed.height());
    tabs_->resize(740 + wider, 618 + taller);
    search_page_->move_read_line(taller, wider);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QString question = QStringLiteral("是否关闭程序？");
    const std::optional<RelistJob> next = relist_page_->next_planned_job();
    const std::optional<TimerState>& timer = relist_page_->timer_state();
    if (next && !(timer && timer->enabled)) {
        question = QStringLiteral(
                       "还有计划中的上下架任务, 下一个在 %1 (北京时间)。定时任务没有启用: 程序关闭"
                       "后任务不会执行, 直到程序再次打开 (可在“上下架计划”页启用定时任务)。\n\n")
                       .arg(to_qstring(format_date_time(next->at)).left(16)) +
                   question;
    }
    if (message_boxes().ask_yes_no(question, QStringLiteral("询问"),
                                   MessageBoxes::Icon::Question)) {
        emit close_confirmed();
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace delist
