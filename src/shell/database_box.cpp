/*
 * Builds the shared-database box: an address field, a button and a status line, and checks the
 * stored location as soon as it is built. check() and use_address() each cancel the previous
 * attempt, then start a job on the window's pool that opens the store at a location and creates
 * its tables there. The outcome comes back on this object's thread through show_status(), which
 * colours the line, puts the database's own words in the tip and emits checked(). A typed address
 * is saved only after it has answered; an empty one is saved at once and means the local file.
 */
#include "shell/database_box.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>

#include "shell/design_controls.hpp"
#include "store/database.hpp"
#include "store/store_location.hpp"

namespace delist {

namespace {

// Passes the explicit length, so the whole std::string is converted whatever bytes it holds.
QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What one attempt found. It is returned by value from the pool thread to the GUI thread, so it
// holds only plain strings.
struct Outcome {
    bool ok = false;
    std::string where;  // without a password
    std::string error;  // the database's or the setting's own words
};

// Opens the store where it lives (making its tables when they are not there yet).
Outcome try_location(const StoreLocation& where) {
    Outcome outcome;
    outcome.where = location_words(where);
    // The opened handle is only compared with null and not kept; success is all this records.
    outcome.ok = Database::open(where, Database::Mode::create, outcome.error) != nullptr;
    return outcome;
}

}  // namespace

DatabaseBox::DatabaseBox(BackgroundWork& background, const std::filesystem::path& store_file)
    : QGroupBox(QStringLiteral("共享数据库")), background_(background), store_file_(store_file) {
    setObjectName(QStringLiteral("database_box"));
    address_ = named(new QLineEdit, QStringLiteral("database_address"));
    address_->setPlaceholderText(QStringLiteral(
        "留空: 使用本机文件; 或 postgresql://用户@主机/数据库 (密码写在 ~/.pgpass)"));
    // The field starts with the saved address, so the user edits what is stored.
    address_->setText(from_utf8(saved_database_url(store_file_)));
    auto* use = named(new QPushButton(QStringLiteral("使用此数据库")),
                      QStringLiteral("use_database_button"));
    connect(use, &QPushButton::clicked, this, &DatabaseBox::use_address);
    connect(address_, &QLineEdit::returnPressed, this, &DatabaseBox::use_address);
    status_ = named(new QLabel, QStringLiteral("database_status"));
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout;
    row->addWidget(address_, 1);
    row->addWidget(use);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(status_);
    // The status line describes the location in force from the moment the box exists.
    check();
}

DatabaseBox::~DatabaseBox() {
    // Besides the receiver guard in run(), cancelling ends an attempt's requests early and drops
    // its result.
    job_.cancel();
}

// The database's own words (English) only in the tip, never in the line.
void DatabaseBox::show_status(bool ok, const QString& text, const std::string& detail) {
    // An empty style sheet restores the normal colour after an earlier red line.
    status_->setStyleSheet(ok ? QString() : QStringLiteral("color: #c00000;"));
    status_->setText(text);
    status_->setToolTip(from_utf8(detail));
    // Emitted for every ending, including the local-file case and refusals made before any
    // connection.
    emit checked();
}

void DatabaseBox::check() {
    const StoreLocation where = store_location(store_file_);
    // No address means the local file: there is nothing to connect to, so the status is shown at
    // once without a job.
    if (where.url.empty()) {
        show_status(true, QStringLiteral("使用本机文件: ") + from_utf8(where.file.string()));
        return;
    }
    // Set directly rather than through show_status(), so checked() is emitted only when the
    // attempt ends.
    status_->setText(QStringLiteral("正在连接共享数据库…"));
    // Cancels an earlier check or change still under way, so only the latest attempt can write the
    // line.
    job_.cancel();
    // The work captures only the location by value; the widget is touched only in done(), on this
    // object's thread.
    job_ = background_.run(
        this, [where] { return try_location(where); },
        [this](const Outcome& outcome) {
            if (outcome.ok)
                show_status(true, QStringLiteral("使用共享数据库: ") + from_utf8(outcome.where));
            else
                show_status(false,
                            QStringLiteral("无法连接共享数据库 ") + from_utf8(outcome.where) +
                                QStringLiteral("。数据不会改存到本机文件; "
                                               "请检查地址、网络和 "
                                               "~/.pgpass。"),
                            outcome.error);
        });
}

void DatabaseBox::use_address() {
    // Surrounding spaces are cut, so a field of blanks counts as empty and means the local file.
    const std::string url = address_->text().trimmed().toStdString();
    // An address naming a password is neither tried nor stored.
    if (names_password(url)) {
        show_status(false, QStringLiteral("地址中不能含有密码: 请把密码写在 ~/.pgpass 中, "
                                          "地址里只写用户、主机和数据库。"));
        return;
    }
    // An empty address is saved without a test, since the local file needs no connection; check()
    // then reports the result.
    if (url.empty()) {
        std::string error;
        if (!save_database_url(store_file_, url, error)) {
            show_status(false, QStringLiteral("无法保存设置。"), error);
            return;
        }
        check();
        return;
    }
    status_->setText(QStringLiteral("正在连接共享数据库…"));
    job_.cancel();
    // Tries the typed address against the same store file without saving it yet.
    const StoreLocation where{store_file_, url};
    job_ = background_.run(
        this, [where] { return try_location(where); },
        [this, url](const Outcome& outcome) {
            // A failed attempt leaves the saved setting as it was.
            if (!outcome.ok) {
                show_status(false,
                            QStringLiteral("无法连接 ") + from_utf8(outcome.where) +
                                QStringLiteral("。设置没有改变; 请检查地址、网络和 ~/.pgpass。"),
                            outcome.error);
                return;
            }
            std::string error;
            // Saving happens only here, after a successful connection.
            if (!save_database_url(store_file_, url, error)) {
                show_status(false, QStringLiteral("无法保存设置。"), error);
                return;
            }
            // The environment of this start names another database: it goes first until the
            // program is started without it.
            const char* given = std::getenv("DELIST_DATABASE_URL");
            // This box does not reopen the store itself; the message points to an environment
            // setting that overrides it, or to a restart.
            show_status(true, QStringLiteral("已改用共享数据库: ") + from_utf8(outcome.where) +
                                  (given != nullptr && *given != '\0'
                                       ? QStringLiteral("。这次启动时另行指定了数据库, "
                                                        "本次仍使用它。")
                                       : QStringLiteral("。重新打开程序后, 所有页面都使用它。")));
        });
}

}  // namespace delist
