#pragma once
// The page "账户": the own application that acts on the shop, the authorized shops (each nick,
// until when, whether it still holds; where they are kept; authorize in the browser or, without
// one, by the code the platform shows; log out), the limit of write calls and the politeness
// towards the marketplace (requests per host, spacing of search pages). Secrets are never shown.
// The authorization waits for the browser on the window's pool; closing the window ends the wait at
// once.

#include <QWidget>
#include <filesystem>
#include <string>

#include "store/saved_reads.hpp"

#include "act/oauth.hpp"
#include "shell/background_work.hpp"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace delist {

class PageContext;

class AccountPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kAuthorizeWaitMs = 5 * 60 * 1000;

    explicit AccountPage(PageContext& context, const std::filesystem::path& data_dir =
                                                   default_reads_path().parent_path());
    ~AccountPage() override;

    // "授权": opens the authorize address in the browser and waits for its answer; meanwhile
    // it shows an address for any browser, whose page shows a code to paste.
    void authorize();
    // "提交授权码": the code the platform's page showed.
    void submit_code();
    // The platform refused the kept session (a page's call said so): the page shows "未授权"
    // with the reason until the seller authorizes again.
    void show_session_refused(const QString& reason);
    // "退出登录": the shop chosen in "account_shops" (the only one needs no choice).
    void log_out();
    // "保存应用": keeps the own application's key and secret (both empty: forgets them).
    void save_application();
    void refresh();
    bool waiting() const { return waiting_; }

  signals:
    // An authorization has ended, well or not (the status line says which).
    void authorization_finished();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void keep_session(const std::string& code, const std::string& redirect_uri);
    void authorization_ended(bool ok, const QString& message);
    // The page's line says what failed and what to do; a box gives the store's own words as its
    // details.
    void show_secret_failure(const QString& what, const std::string& detail);

    PageContext& context_;
    std::filesystem::path data_dir_;
    bool waiting_ = false;
    BackgroundJob wait_job_;
    QString refused_;  // why the platform refused the kept session, until authorized again

    // The application as last read: the authorize address names it.
    OAuthClient application_client_;
    QLabel* application_ = nullptr;
    QLineEdit* app_key_ = nullptr;
    QLineEdit* app_secret_ = nullptr;
    QLabel* status_ = nullptr;
    QListWidget* shops_ = nullptr;
    QLabel* storage_ = nullptr;
    QLabel* limits_ = nullptr;
    QSpinBox* max_per_host_ = nullptr;
    QSpinBox* page_spacing_ = nullptr;
    QPushButton* authorize_button_ = nullptr;
    QLineEdit* address_ = nullptr;
    QPushButton* copy_button_ = nullptr;
    QLineEdit* code_ = nullptr;
    QPushButton* code_button_ = nullptr;
};

}  // namespace delist
