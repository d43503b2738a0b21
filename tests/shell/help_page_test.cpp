/*
 * Drives the help tab through the shared window fixture. Selecting tab index 5 writes the page
 * file into the run directory, and visiting the other tabs does not. The page shows in the
 * QTextBrowser named 超文本浏览框1, whose search paths include help_picture_dir so its pictures resolve.
 */
#include "shell/help_page.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTextBrowser>

#include "shell/help_document.hpp"
#include "window_fixture.hpp"

namespace delist {
namespace {

class HelpPageTest : public WindowTest {};

TEST_F(HelpPageTest, HelpPageIsWrittenOnEveryVisitAndOnlyThen) {
    const QString path = run.path() + QStringLiteral("/说明.html");
    window.show();
    // Visiting every other tab, ending on 0, must not write the page.
    for (int page : {1, 2, 3, 4, 0}) tabs()->setCurrentIndex(page);
    EXPECT_FALSE(QFile::exists(path));

    tabs()->setCurrentIndex(5);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), help_page());
    file.close();
    auto* view = child<QTextBrowser>(QStringLiteral("超文本浏览框1"));
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("为什么要安排宝贝的下架时间")));
    EXPECT_TRUE(view->searchPaths().contains(help_picture_dir()));

    // An edit to the written file survives a visit to another tab, and only a return to the help
    // tab rewrites it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("edited");
    file.close();
    tabs()->setCurrentIndex(2);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "edited");
    file.close();
    tabs()->setCurrentIndex(5);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), help_page());
    EXPECT_FALSE(QFile::exists(fallback.path() + QStringLiteral("/说明.html")));
}

TEST_F(HelpPageTest, HelpPageFallsBackWhenTheRunDirectoryIsNotWritable) {
    {
        QFile blocker(run.path() + "/blocker");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // The run path is replaced by a file named blocker, which cannot hold a folder, so the page
    // must go to the app folder under fallback.
    window.set_paths({run.path() + "/blocker", data.path(), fallback.path() + "/app"});
    tabs()->setCurrentIndex(5);
    EXPECT_TRUE(QFile::exists(fallback.path() + QStringLiteral("/app/说明.html")));
    auto* view = child<QTextBrowser>(QStringLiteral("超文本浏览框1"));
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("为什么要安排宝贝的下架时间")));

    // With nowhere to write, the page still shows.
    window.set_paths({run.path() + "/blocker", data.path(), run.path() + "/blocker/app"});
    // The view is cleared first so the text checked below must come from this visit, which had
    // nowhere to write.
    view->clear();
    tabs()->setCurrentIndex(0);
    tabs()->setCurrentIndex(5);
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("为什么要安排宝贝的下架时间")));
}

}  // namespace
}  // namespace delist
