// "共享数据库" on "账户": the local file by default; an address is kept only when its database
// answers; one with a password is refused; a kept database that cannot be reached shows in red.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "shell/background_work.hpp"
#include "shell/database_box.hpp"
#include "store/store_location.hpp"

namespace delist {
namespace {

// Nothing listens on port 1: the connection is refused at once.
constexpr const char* kDeadDatabase = "postgresql://seller@127.0.0.1:1/shops";

class DatabaseBoxTest : public ::testing::Test {
  protected:
    DatabaseBoxTest() { unsetenv("DELIST_DATABASE_URL"); }

    QString status(DatabaseBox& box) {
        return box.findChild<QLabel*>(QStringLiteral("database_status"))->text();
    }
    bool red(DatabaseBox& box) {
        return box.findChild<QLabel*>(QStringLiteral("database_status"))
            ->styleSheet()
            .contains(QStringLiteral("color"));
    }
    // Types the address and presses "使用此数据库"; waits for the answer.
    void use(DatabaseBox& box, const QString& address) {
        QSignalSpy done(&box, &DatabaseBox::checked);
        box.findChild<QLineEdit*>(QStringLiteral("database_address"))->setText(address);
        box.findChild<QPushButton*>(QStringLiteral("use_database_button"))->click();
        ASSERT_TRUE(done.count() > 0 || done.wait(30000));
    }

    QTemporaryDir dir_;
    std::filesystem::path file_ = std::filesystem::path(dir_.path().toStdString()) / "reads.sqlite";
    BackgroundWork background_;
};

TEST_F(DatabaseBoxTest, AnAddressIsKeptOnlyWhenItsDatabaseAnswers) {
    DatabaseBox box(background_, file_);
    EXPECT_TRUE(status(box).startsWith(QStringLiteral("使用本机文件")))
        << status(box).toStdString();
    EXPECT_FALSE(red(box));

    use(box, QString::fromLatin1(kDeadDatabase));
    EXPECT_TRUE(red(box));
    EXPECT_TRUE(status(box).contains(QStringLiteral("设置没有改变"))) << status(box).toStdString();
    EXPECT_FALSE(std::filesystem::exists(database_setting_path(file_)));

    use(box, QStringLiteral("postgresql://seller:secret@127.0.0.1/shops"));
    EXPECT_TRUE(red(box));
    EXPECT_TRUE(status(box).contains(QStringLiteral("~/.pgpass")));
    EXPECT_FALSE(status(box).contains(QStringLiteral("secret")));
    EXPECT_FALSE(std::filesystem::exists(database_setting_path(file_)));
}

TEST_F(DatabaseBoxTest, AKeptDatabaseThatCannotBeReachedIsARedLineNotTheLocalFile) {
    std::string error;
    ASSERT_TRUE(save_database_url(file_, kDeadDatabase, error)) << error;
    auto box = std::make_unique<DatabaseBox>(background_, file_);
    QSignalSpy done(box.get(), &DatabaseBox::checked);
    ASSERT_TRUE(done.wait(30000));
    EXPECT_TRUE(red(*box));
    EXPECT_TRUE(status(*box).startsWith(QStringLiteral("无法连接共享数据库")))
        << status(*box).toStdString();
    EXPECT_FALSE(std::filesystem::exists(file_)) << "no quiet fall back to the local file";

    // Emptied, the local file is used again.
    use(*box, QString());
    EXPECT_FALSE(red(*box));
    EXPECT_TRUE(status(*box).startsWith(QStringLiteral("使用本机文件")));
    EXPECT_FALSE(std::filesystem::exists(database_setting_path(file_)));
}

}  // namespace
}  // namespace delist
