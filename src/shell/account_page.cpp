#include "shell/account_page.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <ctime>
#include <memory>

#include "act/loopback_redirect.hpp"
#include "act/seller_session.hpp"
#include "act/shop_client.hpp"
#include "market/settings.hpp"
#include "shell/design_controls.hpp"
#include "shell/page_context.hpp"
#include "shell/qt_text.hpp"
#include "web/courtesy.hpp"

namespace delist {

namespace {

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text);
}

// Beijing time of a Unix time.
QString market_time_of(std::int64_t unix_seconds) {
    const std::int64_t shift = unix_seconds - std::time(nullptr);
    return from_utf8(
        format_date_time(add_to_time(marketplace_now(), 8, static_cast<int>(shift))).substr(0, 16));
}

struct Status {
    QString status;
    QString storage;
    OAuthClient application;
    QString application_text;
};

QString application_text(const OAuthClient& application, ApplicationSource source) {
    static const QString sources[] = {
        QStringLiteral("由环境变量 DELIST_ITEM_APP_KEY 和 DELIST_ITEM_APP_SECRET 设置"),
        QStringLiteral("在本页保存"), QStringLiteral("内置的应用")};
    return QStringLiteral("自己的应用 AppKey: %1 (%2; 密钥不显示)")
        .arg(to_qstring(application.client_id), sources[static_cast<int>(source)]);
}

Status read_status(const std::filesystem::path& data_dir) {
    Status shown;
    OpenedSecrets secrets = open_secret_store(data_dir);
    shown.application = own_application(secrets.store.get());
    shown.application_text =
        application_text(shown.application, own_application_source(secrets.store.get()));
    if (SellerSessions::from_environment()) {
        shown.status = QStringLiteral("会话来自环境变量 DELIST_SESSION");
        return shown;
    }
    shown.storage = QStringLiteral("保存在 ") + from_utf8(secrets.store->where());
    if (!secrets.notice.empty()) shown.storage = from_utf8(secrets.notice);
    SellerSessions sessions(*secrets.store, shown.application);
    std::string why;
    const std::optional<SellerSession> session = sessions.kept(why);
    if (!session) {
        shown.status = QStringLiteral("未授权");
        return shown;
    }
    const bool expired = session->expires_at <= std::time(nullptr);
    shown.status = QStringLiteral("已授权: %1, %2 %3 (北京时间)")
                       .arg(from_utf8(session->nick),
                            expired ? QStringLiteral("已于") : QStringLiteral("到期"),
                            market_time_of(session->expires_at));
    return shown;
}

struct Authorized {
    bool ok = false;
    std::string message;
};

}  // namespace

AccountPage::AccountPage(PageContext& context, const std::filesystem::path& data_dir)
    : context_(context), data_dir_(data_dir) {
    setObjectName(QStringLiteral("account_page"));
    auto label = [](const QString& name) {
        auto* l = named(new QLabel, name);
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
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
    limits_ = label(QStringLiteral("account_limits"));
    limits_->setText(QStringLiteral("写调用限制: 每秒最多 %1 次 (DELIST_WRITE_CALLS_PER_SECOND)")
                         .arg(write_calls_per_second()));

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

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(application_);
    layout->addLayout(app_row);
    layout->addWidget(status_);
    layout->addWidget(storage_);
    layout->addLayout(buttons);
    layout->addWidget(limits_);
    layout->addLayout(courtesy_row);
    layout->addStretch();
}

AccountPage::~AccountPage() = default;

void AccountPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void AccountPage::refresh() {
    context_.background().run(
        this, [dir = data_dir_] { return read_status(dir); },
        [this](const Status& shown) {
            if (!waiting_) status_->setText(shown.status);
            storage_->setText(shown.storage);
            application_client_ = shown.application;
            application_->setText(shown.application_text);
        });
}

void AccountPage::authorize() {
    if (waiting_) return;
    auto redirect = std::make_shared<LoopbackRedirect>();
    if (!redirect->ok()) {
        status_->setText(QStringLiteral("无法在 127.0.0.1 上等待授权结果"));
        return;
    }
    const std::string state = random_state();
    const OAuthClient client = application_client_;
    context_.open_url(QUrl(to_qstring(authorize_address(client, redirect->redirect_uri(), state))));
    waiting_ = true;
    authorize_button_->setEnabled(false);
    status_->setText(QStringLiteral("请在浏览器中完成授权…"));
    context_.background().run(
        this,
        [redirect, state, client, dir = data_dir_] {
            Authorized result;
            const LoopbackRedirect::Result answer = redirect->wait(state, kAuthorizeWaitMs);
            if (answer.code.empty()) {
                result.message = answer.error;
                return result;
            }
            const TokenAnswer token = exchange_code(client, answer.code, redirect->redirect_uri());
            if (!token.session) {
                result.message = token.error;
                return result;
            }
            OpenedSecrets secrets = open_secret_store(dir);
            SellerSessions sessions(*secrets.store, client);
            result.ok = sessions.keep(*token.session, result.message);
            return result;
        },
        [this](const Authorized& result) {
            waiting_ = false;
            authorize_button_->setEnabled(true);
            if (!result.ok)
                status_->setText(QStringLiteral("授权失败: ") + from_utf8(result.message));
            else
                refresh();
            emit authorization_finished();
        });
}

void AccountPage::log_out() {
    context_.background().run(
        this,
        [dir = data_dir_] {
            OpenedSecrets secrets = open_secret_store(dir);
            SellerSessions sessions(*secrets.store, own_application(secrets.store.get()));
            std::string why;
            return sessions.forget(why) ? std::string() : why;
        },
        [this](const std::string& error) {
            if (!error.empty())
                status_->setText(QStringLiteral("未能退出: ") + from_utf8(error));
            else
                refresh();
        });
}

void AccountPage::save_application() {
    const std::string key = app_key_->text().trimmed().toStdString();
    const std::string secret = app_secret_->text().trimmed().toStdString();
    const bool forget = key.empty() && secret.empty();
    // Application keys are numbers; a secret goes into signatures and form fields as it is.
    const bool digits = !key.empty() && key.size() <= 20 &&
                        key.find_first_not_of("0123456789") == std::string::npos;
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
            const bool done = forget ? forget_own_application(*secrets.store)
                                     : keep_own_application(*secrets.store, {key, secret});
            return done ? std::string() : secrets.store->error();
        },
        [this, forget](const std::string& error) {
            if (!error.empty()) {
                status_->setText(QStringLiteral("应用未能保存: ") + from_utf8(error));
                return;
            }
            app_key_->clear();
            status_->setText(forget ? QStringLiteral("已恢复内置的应用")
                                    : QStringLiteral("应用已保存; 请重新授权"));
            refresh();
        });
}

}  // namespace delist
