/*
 * Builds the window's account page: the own application's AppKey, the authorized shops and where
 * their sessions are kept, authorizing a shop, logging out, saving an own application, and the
 * per-host request limits. Store reads and writes, the code exchange and the browser wait run
 * through context_.background().run, whose second callable receives the first's result and updates
 * the widgets. Authorizing offers two routes that share one state value: the browser coming back
 * to a loopback redirect, or a code pasted from the platform's page. While either route is under
 * way, waiting_ keeps a second authorization from starting and keeps refresh from overwriting the
 * status.
 */
#include "shell/account_page.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <ctime>
#include <memory>

#include "act/loopback_redirect.hpp"
#include "act/seller_session.hpp"
#include "act/shop_client.hpp"
#include "market/settings.hpp"
#include "shell/database_box.hpp"
#include "shell/design_controls.hpp"
#include "shell/failure_text.hpp"
#include "shell/page_context.hpp"
#include "shell/qt_text.hpp"
#include "web/courtesy.hpp"
#include "web/request_abort.hpp"

namespace delist {

namespace {

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text);
}

// Beijing time of a Unix time.
QString market_time_of(std::int64_t unix_seconds) {
    // The session end is shown as an offset from now on the marketplace clock: a session ending
    // 3600 s from now shows marketplace_now() plus one hour. substr(0, 16) keeps "YYYY-MM-DD
    // HH:MM" and drops the seconds.
    const std::int64_t shift = unix_seconds - std::time(nullptr);
    return from_utf8(
        format_date_time(add_to_time(marketplace_now(), 8, static_cast<int>(shift))).substr(0, 16));
}

// What read_status gathers and refresh puts into the widgets.
struct Status {
    QString status;
    // One row a shop: its nick (the item's data) and its session's end.
    std::vector<std::pair<std::string, QString>> shops;
    QString storage;
    OAuthClient application;
    QString application_text;
};

// The source texts are indexed by the ApplicationSource value, so their order has to follow that
// enum's.
QString application_text(const OAuthClient& application, ApplicationSource source) {
    static const QString sources[] = {
        QStringLiteral("由启动程序时的环境设置, 优先于本页保存的应用"),
        QStringLiteral("在本页保存"), QStringLiteral("内置的应用")};
    return QStringLiteral("自己的应用 AppKey: %1 (%2; 密钥不显示)")
        .arg(to_qstring(application.client_id), sources[static_cast<int>(source)]);
}

Status read_status(const std::filesystem::path& data_dir) {
    Status shown;
    // Each read opens the secret store anew from the data folder.
    OpenedSecrets secrets = open_secret_store(data_dir);
    shown.application = own_application(secrets.store.get());
    shown.application_text =
        application_text(shown.application, own_application_source(secrets.store.get()));
    // Sessions given by the environment take precedence: no shop list and no storage text are read
    // then.
    if (SellerSessions::from_environment()) {
        shown.status = QStringLiteral("已授权: 会话由启动程序时的环境给出");
        return shown;
    }
    // Without a Secret Service the secrets go to a file of the data folder only the user reads.
    shown.storage =
        secrets.notice.empty()
            ? QStringLiteral("授权保存在桌面的密钥环 (Secret Service) 里")
            : QStringLiteral(
                  "桌面的密钥环 (Secret Service) 不可用, 授权保存在 %1 里, 只有你自己能读取")
                  .arg(QString::fromStdString((data_dir / "secrets.json").string()));
    SellerSessions sessions(*secrets.store, shown.application);
    std::string why;
    // A list that cannot be read counts as no shops, so the status shows 未授权; why is not shown
    // here.
    const std::vector<std::string> shops = sessions.shops(why).value_or(std::vector<std::string>{});
    for (const std::string& nick : shops) {
        const std::optional<SellerSession> session = sessions.kept(nick, why);
        QString row = from_utf8(shop_words(nick)) + QStringLiteral(", ");
        // A listed shop whose session cannot be read still gets a row, which asks for a new
        // authorization.
        if (!session) {
            row += QStringLiteral("会话无法读取, 请重新授权");
        } else {
            // A session whose end is now or already past counts as expired.
            const bool expired = session->expires_at <= std::time(nullptr);
            row += QStringLiteral("%1 %2 (北京时间)")
                       .arg(expired ? QStringLiteral("已于") : QStringLiteral("到期"),
                            market_time_of(session->expires_at));
            if (expired) row += QStringLiteral(", 已过期");
        }
        shown.shops.emplace_back(nick, row);
    }
    // With one shop its row becomes the status itself; with several the status gives only the
    // count and the list shows the rows.
    if (shown.shops.empty())
        shown.status = QStringLiteral("未授权");
    else if (shown.shops.size() == 1)
        shown.status = QStringLiteral("已授权: ") + shown.shops.front().second;
    else
        shown.status = QStringLiteral("已授权 %1 个店铺 (见下表); “授权”再添加一个店铺")
                           .arg(shown.shops.size());
    return shown;
}

struct Authorized {
    bool ok = false;
    QString message;
};

// The loopback's answer when no browser came back in the time it was given.
const std::string kNoAnswerInTime = "no answer from the browser in time";
// The job's cancel flag (a code pasted, the window closed) ends the wait at once.
LoopbackRedirect::Result wait_for_browser(LoopbackRedirect& redirect, const std::string& state) {
    return redirect.wait(state, AccountPage::kAuthorizeWaitMs, requests_aborted);
}

// redirect_uri has to be the address the code was issued for: the loopback's own address, or
// kPastedCodeRedirect for a pasted code.
Authorized exchange_and_keep(const OAuthClient& client, const std::string& code,
                             const std::string& redirect_uri, const std::filesystem::path& dir) {
    Authorized result;
    const TokenAnswer token = exchange_code(client, code, redirect_uri);
    if (!token.session) {
        result.message = QStringLiteral("平台没有接受授权码, 请重新授权 (") +
                         from_utf8(token.error) + QLatin1Char(')');
        return result;
    }
    // The store is opened only after the platform has given a session.
    OpenedSecrets secrets = open_secret_store(dir);
    SellerSessions sessions(*secrets.store, client);
    std::string why;
    result.ok = sessions.keep(*token.session, why);
    if (!result.ok) result.message = QStringLiteral("授权无法保存: ") + from_utf8(why);
    return result;
}

}  // namespace

AccountPage::AccountPage(PageContext& context, const std::filesystem::path& data_dir)
    : context_(context), data_dir_(data_dir) {
    setObjectName(QStringLiteral("account_page"));
    // Plain text keeps shop nicks and error texts from being read as markup.
    auto label = [](const QString& name) {
        auto* l = named(new QLabel, name);
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    // Until the first refresh, the application and its source are asked without a store.
    application_client_ = own_application();
    application_ = label(QStringLiteral("account_application"));
    application_->setText(application_text(application_client_, own_application_source(nullptr)));
    app_key_ = named(new QLineEdit, QStringLiteral("own_app_key"));
    app_key_->setPlaceholderText(QStringLiteral("AppKey"));
    app_secret_ = named(new QLineEdit, QStringLiteral("own_app_secret"));
    app_secret_->setPlaceholderText(QStringLiteral("AppSecret"));
    app_secret_->setEchoMode(QLineEdit::Password);
    auto* save_app =
        named(new QPushButton(QStringLiteral("保存应用")), QStringLiteral("save_app_button"));
    connect(save_app, &QPushButton::clicked, this, &AccountPage::save_application);
    auto* app_row = new QHBoxLayout;
    app_row->addWidget(app_key_);
    app_row->addWidget(app_secret_);
    app_row->addWidget(save_app);
    status_ = label(QStringLiteral("account_status"));
    storage_ = label(QStringLiteral("account_storage"));
    shops_ = named(new QListWidget, QStringLiteral("account_shops"));
    shops_->setMaximumHeight(110);
    limits_ = label(QStringLiteral("account_limits"));
    limits_->setText(
        QStringLiteral("改动店铺的调用: 每秒最多 %1 次").arg(write_calls_per_second()));

    // Politeness towards the marketplace, for this session; the environment gives the defaults
    // (DELIST_MAX_PER_HOST, DELIST_PAGE_SPACING_MS).
    const CourtesySettings courtesy = courtesy_settings();
    max_per_host_ = named(new QSpinBox, QStringLiteral("max_per_host_box"));
    max_per_host_->setRange(1, kMaxPerHostLimit);
    max_per_host_->setValue(courtesy.max_per_host);
    page_spacing_ = named(new QSpinBox, QStringLiteral("page_spacing_box"));
    page_spacing_->setRange(0, kMaxPageSpacingMs);
    page_spacing_->setSingleStep(100);
    page_spacing_->setSuffix(QStringLiteral(" 毫秒"));
    page_spacing_->setValue(static_cast<int>(courtesy.page_spacing.count()));
    // Each change reads the current settings first, so the field not edited keeps its value, and
    // the new settings apply at once.
    auto apply_courtesy = [this] {
        CourtesySettings changed = courtesy_settings();
        changed.max_per_host = max_per_host_->value();
        changed.page_spacing = std::chrono::milliseconds(page_spacing_->value());
        set_courtesy_settings(changed);
    };
    connect(max_per_host_, &QSpinBox::valueChanged, this, apply_courtesy);
    connect(page_spacing_, &QSpinBox::valueChanged, this, apply_courtesy);
    auto caption = [](const QString& text) {
        auto* l = new QLabel(text);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    auto* courtesy_row = new QHBoxLayout;
    courtesy_row->addWidget(caption(QStringLiteral("每个主机同时请求最多")));
    courtesy_row->addWidget(max_per_host_);
    courtesy_row->addWidget(caption(QStringLiteral("个, 搜索页间隔")));
    courtesy_row->addWidget(page_spacing_);
    courtesy_row->addStretch();

    authorize_button_ =
        named(new QPushButton(QStringLiteral("授权")), QStringLiteral("authorize_button"));
    connect(authorize_button_, &QPushButton::clicked, this, &AccountPage::authorize);
    auto* logout =
        named(new QPushButton(QStringLiteral("退出登录")), QStringLiteral("logout_button"));
    connect(logout, &QPushButton::clicked, this, &AccountPage::log_out);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(authorize_button_);
    buttons->addWidget(logout);
    buttons->addStretch();

    // Without a browser on this computer: the address for any browser, and the code its page
    // shows.
    address_ = named(new QLineEdit, QStringLiteral("authorize_address"));
    address_->setReadOnly(true);
    address_->setPlaceholderText(QStringLiteral("按“授权”后, 这里显示授权地址"));
    copy_button_ =
        named(new QPushButton(QStringLiteral("复制地址")), QStringLiteral("copy_address_button"));
    // Copying stays off until authorize has put an address into the field.
    copy_button_->setEnabled(false);
    connect(copy_button_, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(address_->text());
        status_->setText(QStringLiteral("授权地址已复制"));
    });
    code_ = named(new QLineEdit, QStringLiteral("authorize_code"));
    code_->setPlaceholderText(QStringLiteral("平台页面显示的授权码"));
    code_button_ =
        named(new QPushButton(QStringLiteral("提交授权码")), QStringLiteral("submit_code_button"));
    connect(code_button_, &QPushButton::clicked, this, &AccountPage::submit_code);
    connect(code_, &QLineEdit::returnPressed, this, &AccountPage::submit_code);
    auto* address_row = new QHBoxLayout;
    address_row->addWidget(address_, 1);
    address_row->addWidget(copy_button_);
    auto* code_row = new QHBoxLayout;
    code_row->addWidget(code_, 1);
    code_row->addWidget(code_button_);
    auto* without_browser = design_label(
        QStringLiteral("account_without_browser"),
        QStringLiteral("浏览器没有打开, 或在另一台设备上授权: 把下面的地址复制到任何浏览器中打开, "
                       "同意授权后, 把平台页面显示的授权码填到下面并提交。"));
    without_browser->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(application_);
    layout->addLayout(app_row);
    layout->addWidget(status_);
    layout->addWidget(shops_);
    layout->addWidget(storage_);
    layout->addLayout(buttons);
    layout->addWidget(without_browser);
    layout->addLayout(address_row);
    layout->addLayout(code_row);
    layout->addWidget(limits_);
    layout->addLayout(courtesy_row);
    // The database box is given the data folder's reads.sqlite.
    layout->addWidget(new DatabaseBox(context_.background(), data_dir_ / "reads.sqlite"));
    layout->addStretch();
}

AccountPage::~AccountPage() {
    // Cancelling the wait job ends a browser wait that is still running when the page goes away.
    wait_job_.cancel();
}

void AccountPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every time the page is shown, the status is read anew.
    refresh();
}

void AccountPage::refresh() {
    context_.background().run(
        this, [dir = data_dir_] { return read_status(dir); },
        [this](const Status& shown) {
            // While an authorization waits, its progress text stays. Otherwise a reason set by
            // show_session_refused wins over the store's status.
            if (!waiting_) {
                status_->setText(refused_.isEmpty() ? shown.status
                                                    : QStringLiteral("未授权: ") + refused_);
            }
            storage_->setText(shown.storage);
            const QListWidgetItem* current = shops_->currentItem();
            // The chosen shop is remembered by its nick and chosen again after the list is
            // rebuilt.
            const QString kept = current ? current->data(Qt::UserRole).toString() : QString();
            shops_->clear();
            for (const auto& [nick, row] : shown.shops) {
                auto* item = new QListWidgetItem(row, shops_);
                item->setData(Qt::UserRole, QString::fromStdString(nick));
                if (item->data(Qt::UserRole).toString() == kept) shops_->setCurrentItem(item);
            }
            // refresh also replaces the application that later authorizations and pasted codes
            // use.
            application_client_ = shown.application;
            application_->setText(shown.application_text);
        });
}

void AccountPage::authorize() {
    if (waiting_) return;
    const OAuthClient client = application_client_;
    // One state value serves both addresses, so the browser's answer and a pasted code belong to
    // the same authorization. The pasted-code address is shown before the loopback is tried, so
    // that route stays open even when the loopback cannot start.
    const std::string state = random_state();
    // The address for any browser: the platform's page then shows the code.
    address_->setText(to_qstring(authorize_address(client, kPastedCodeRedirect, state)));
    address_->setCursorPosition(0);
    copy_button_->setEnabled(true);
    waiting_ = true;
    authorize_button_->setEnabled(false);
    // Shared, because the background job still uses the redirect after authorize has returned.
    auto redirect = std::make_shared<LoopbackRedirect>();
    // Without a loopback, waiting_ stays true and the authorize button stays off; only
    // authorization_ended, reached through submit_code, turns them back.
    if (!redirect->ok()) {
        status_->setText(QStringLiteral("浏览器无法回到本程序: 请用下面的地址授权, 再提交授权码"));
        return;
    }
    context_.open_url(QUrl(to_qstring(authorize_address(client, redirect->redirect_uri(), state))));
    status_->setText(
        QStringLiteral("请在浏览器中完成授权… 浏览器没有打开时, 用下面的地址授权, 再提交授权码"));
    wait_job_ = context_.background().run(
        this,
        [redirect, state, client, dir = data_dir_] {
            const LoopbackRedirect::Result answer = wait_for_browser(*redirect, state);
            // An empty code is a failed wait. It counts as a time-out when the error starts with
            // kNoAnswerInTime (rfind at 0 is a prefix test), and as a wrong answer from the
            // browser otherwise.
            if (answer.code.empty()) {
                Authorized result;
                // A refused callback does not end the wait: the time-out names the last one.
                result.message = answer.error.rfind(kNoAnswerInTime, 0) == 0
                                     ? QStringLiteral("浏览器没有在 5 分钟内回到本程序")
                                     : QStringLiteral("浏览器带回的应答不对 (") +
                                           from_utf8(answer.error) + QLatin1Char(')');
                return result;
            }
            // A code that came back through the loopback is exchanged against the loopback's own
            // redirect address.
            return exchange_and_keep(client, answer.code, redirect->redirect_uri(), dir);
        },
        [this](const Authorized& result) { authorization_ended(result.ok, result.message); });
}

void AccountPage::submit_code() {
    const std::string code = code_->text().trimmed().toStdString();
    // Without a shown address, no authorization is under way for the code to answer.
    if (address_->text().isEmpty()) {
        status_->setText(QStringLiteral("请先按“授权”, 用显示的地址取得授权码"));
        return;
    }
    // A code holding whitespace or any of "&", "=", "#" or "?" is refused before anything is sent.
    if (code.empty() || code.find_first_of(" \t\r\n&=#?") != std::string::npos) {
        status_->setText(QStringLiteral("请填入平台页面显示的授权码"));
        return;
    }
    // The browser's wait ends: the code answers this authorization.
    wait_job_.cancel();
    code_->clear();
    waiting_ = true;
    authorize_button_->setEnabled(false);
    code_button_->setEnabled(false);
    status_->setText(QStringLiteral("正在提交授权码…"));
    context_.background().run(
        this,
        [client = application_client_, code, dir = data_dir_] {
            // kPastedCodeRedirect matches the address shown in address_, which is where this code
            // came from.
            return exchange_and_keep(client, code, kPastedCodeRedirect, dir);
        },
        [this](const Authorized& result) { authorization_ended(result.ok, result.message); });
}

void AccountPage::authorization_ended(bool ok, const QString& message) {
    // Both routes end here, whether they succeeded or not, with the buttons enabled again.
    waiting_ = false;
    authorize_button_->setEnabled(true);
    code_button_->setEnabled(true);
    if (ok) {
        refused_.clear();
        // The address is cleared only on success; after a failure it stays, ready for another
        // pasted code.
        address_->clear();
        copy_button_->setEnabled(false);
        refresh();
    } else {
        status_->setText(QStringLiteral("授权失败: ") + message);
    }
    // The signal goes out after failures as well as successes.
    emit authorization_finished();
}

void AccountPage::show_session_refused(const QString& reason) {
    // Kept so that every later refresh shows the reason, until an authorization or a log-out
    // succeeds.
    refused_ = reason;
    if (!waiting_) status_->setText(QStringLiteral("未授权: ") + refused_);
}

void AccountPage::log_out() {
    // Several shops: the one chosen in the list; one needs no choice.
    const QListWidgetItem* chosen = shops_->currentItem();
    // With no shop chosen, logging out goes ahead only when at most one shop is listed.
    if (chosen == nullptr && shops_->count() > 1) {
        status_->setText(QStringLiteral("请在列表中选择要退出登录的店铺"));
        return;
    }
    const std::optional<std::string> nick =
        chosen ? std::optional<std::string>(chosen->data(Qt::UserRole).toString().toStdString())
               : std::nullopt;
    context_.background().run(
        this,
        [dir = data_dir_, nick] {
            OpenedSecrets secrets = open_secret_store(dir);
            SellerSessions sessions(*secrets.store, own_application(secrets.store.get()));
            std::string why;
            // A chosen shop is forgotten by its nick; with none chosen, the overload without a
            // nick is used.
            const bool forgotten = nick ? sessions.forget(*nick, why) : sessions.forget(why);
            // Empty on success; otherwise the store's reason, which show_secret_failure puts into
            // the message box.
            return forgotten ? std::string() : why;
        },
        [this](const std::string& error) {
            if (!error.empty()) {
                show_secret_failure(QStringLiteral("没有退出登录"), error);
            } else {
                refused_.clear();
                refresh();
            }
        });
}

void AccountPage::show_secret_failure(const QString& what, const std::string& detail) {
    // The status and the message box get the same worded text; the detail goes only to the box.
    const QString text = secret_failure_text(what);
    status_->setText(text);
    context_.message_boxes().show_failure(text, QStringLiteral("账户"), from_utf8(detail));
}

void AccountPage::save_application() {
    const std::string key = app_key_->text().trimmed().toStdString();
    const std::string secret = app_secret_->text().trimmed().toStdString();
    // Both fields left empty asks to go back to the built-in application.
    const bool forget = key.empty() && secret.empty();
    // Application keys are numbers; a secret goes into signatures and form fields as it is.
    const bool digits = !key.empty() && key.size() <= 20 &&
                        key.find_first_not_of("0123456789") == std::string::npos;
    // Otherwise the key must be 1 to 20 digits, and the secret must be non-empty, with no
    // whitespace, "&" or "=".
    if (!forget &&
        (!digits || secret.empty() || secret.find_first_of(" \t\r\n&=") != std::string::npos)) {
        status_->setText(
            QStringLiteral("AppKey 是数字, AppSecret 不能为空 (两项都留空则恢复内置的应用)"));
        return;
    }
    // The secret leaves the field at once: the window never shows it again.
    app_secret_->clear();
    context_.background().run(
        this,
        [dir = data_dir_, key, secret, forget] {
            OpenedSecrets secrets = open_secret_store(dir);
            // Forgetting removes the saved application; keeping stores the key with its secret.
            const bool done = forget ? forget_own_application(*secrets.store)
                                     : keep_own_application(*secrets.store, {key, secret});
            // On failure the store's own error text is handed on.
            return done ? std::string() : secrets.store->error();
        },
        [this, forget](const std::string& error) {
            if (!error.empty()) {
                show_secret_failure(QStringLiteral("应用没有保存"), error);
                return;
            }
            // The key field is cleared only after a successful save, so after a failure the key is
            // still there, while the secret has to be typed again.
            app_key_->clear();
            status_->setText(forget ? QStringLiteral("已恢复内置的应用")
                                    : QStringLiteral("应用已保存; 请重新授权"));
            // The refresh shows the application now in effect, whether newly saved or built-in.
            refresh();
        });
}

}  // namespace delist
