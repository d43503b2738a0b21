/*
 * Checks the built-in help page: that it is an HTML 4.01 document declared and decoded as GBK,
 * that its text holds the expected formula and sections, and that writing it copies the page and
 * its pictures to disk. write_help_page tries the run directory first, then the fallback, and
 * returns the path it wrote or an empty string. The tests use temporary directories, so each one
 * starts from empty folders.
 */
#include "shell/help_document.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "read_file.hpp"

namespace delist {
namespace {

TEST(HelpPage, IsAGbkHtmlDocumentWithItsPictures) {
    const QByteArray page = help_page();
    ASSERT_FALSE(page.isEmpty());
    EXPECT_TRUE(page.startsWith("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01"));
    EXPECT_TRUE(page.contains("charset=gbk"));
    // gbk_document decodes the raw bytes, and a replacement character in the result would mean
    // some byte did not decode as GBK.
    const QString text = gbk_document(page);
    EXPECT_TRUE(text.contains(QStringLiteral("为什么要安排宝贝的下架时间")));
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
    // The page only names its pictures, so each named file must also exist under help_picture_dir.
    for (const char* picture : {"help_ranking.png", "help_hours.png"}) {
        EXPECT_TRUE(page.contains(picture)) << picture;
        EXPECT_TRUE(QFile::exists(help_picture_dir() + "/" + picture)) << picture;
    }
}

TEST(HelpPage, ExplainsTheSlotScoreAndTheTrafficSource) {
    const QString text = gbk_document(help_page());
    EXPECT_TRUE(text.contains(QStringLiteral("分数 = 该小时的流量百分比 × 星期系数 ÷ (1 + ")));
    EXPECT_TRUE(text.contains(QStringLiteral("2017 年淘宝用户行为数据集")));
}

// Every page after the six of the design has its section.
TEST(HelpPage, HasASectionForEveryLaterPage) {
    const QString text = gbk_document(help_page());
    for (const char16_t* heading :
         {u"五、下架建议", u"六、历史", u"七、关键词监控", u"八、上下架计划", u"九、账户"})
        EXPECT_TRUE(text.contains(QString::fromUtf16(heading)))
            << QString::fromUtf16(heading).toStdString();
}

TEST(HelpPage, WrittenIntoTheRunDirectoryReplacingAnEditedCopy) {
    QTemporaryDir run;
    QTemporaryDir fallback;
    const QString path = run.path() + QStringLiteral("/说明.html");
    {
        QFile edited(path);
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
        edited.write("edited by hand, and longer than nothing at all");
    }
    EXPECT_EQ(write_help_page(run.path(), fallback.path()), path);
    EXPECT_EQ(read_all(path), help_page());
    // The pictures the page names lie beside it, so a browser shows the page whole.
    for (const QString& name : help_picture_names()) {
        EXPECT_TRUE(help_page().contains(name.toLatin1())) << name.toStdString();
        EXPECT_EQ(read_all(run.path() + "/" + name), read_all(help_picture_dir() + "/" + name))
            << name.toStdString();
        EXPECT_FALSE(read_all(run.path() + "/" + name).isEmpty());
    }
    // A successful write to the run directory leaves the fallback untouched.
    EXPECT_FALSE(QFile::exists(fallback.path() + QStringLiteral("/说明.html")));
}

TEST(HelpPage, FallsBackWhenTheRunDirectoryCannotBeWritten) {
    QTemporaryDir base;
    {
        QFile blocker(base.path() + "/not-a-folder");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QString run = base.path() + "/not-a-folder";
    const QString fallback = base.path() + "/data/app";
    const QString written = write_help_page(run, fallback);
    EXPECT_EQ(written, fallback + QStringLiteral("/说明.html"));
    EXPECT_EQ(read_all(written), help_page());
    for (const QString& name : help_picture_names()) {
        EXPECT_TRUE(QFile::exists(fallback + "/" + name)) << name.toStdString();
    }
    // Neither can be written: nothing is claimed.
    EXPECT_EQ(write_help_page(run, run + "/below"), QString());
}

}  // namespace
}  // namespace delist
