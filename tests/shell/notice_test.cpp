/*
 * Tests the notice file in two parts. parse_notice cuts the notice and the status out of their
 * marked blocks, and MainWindow::fetch_notice fetches the file over HTTP and acts on the status. A
 * cpp-httplib server on a loopback port serves a body that each test sets through serve. That body
 * sits behind a mutex because the server answers on its own thread. DELIST_NOTICE_URL points
 * windows at the server before any test fetches. Each test records message boxes and opened URLs
 * instead of showing them, then waits on notice_handled for the outcome.
 */
#include "market/notice_file.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <mutex>
#include <thread>

#include "recording_boxes.hpp"
#include "shell/main_window.hpp"
#include "shell/qt_text.hpp"

namespace delist {
namespace {

struct ParseCase {
    const char* name;
    QString file;
    QString notice;
    QString status;
};

class ParseNotice : public ::testing::TestWithParam<ParseCase> {};

// The file goes through to_text and the results back through to_qstring, so each case compares
// QStrings.
TEST_P(ParseNotice, CutsNoticeAndStatusBetweenTheirMarkers) {
    const Notice n = parse_notice(to_text(GetParam().file));
    EXPECT_EQ(to_qstring(n.notice), GetParam().notice);
    EXPECT_EQ(to_qstring(n.status), GetParam().status);
}

// The cases show that block order does not matter, that keys outside their blocks are ignored, and
// that an empty file yields empty fields.
INSTANTIATE_TEST_SUITE_P(
    Files, ParseNotice,
    ::testing::Values(
        ParseCase{"Both",
                  QStringLiteral("////广告开始\r\n广告=新品上市&\r\n////广告结束\r\n"
                                 "////开始\r\n状态=广告&\r\n////结束\r\n"),
                  QStringLiteral("新品上市"), QStringLiteral("广告")},
        ParseCase{
            "StatusBlockFirst",
            QStringLiteral("////开始\n状态=更新&\n////结束\n////广告开始\n广告=x&\n////广告结束"),
            QStringLiteral("x"), QStringLiteral("更新")},
        ParseCase{
            "KeysOutsideTheirBlocksDoNotCount",
            QStringLiteral("广告=外面& 状态=更新& ////广告开始 无 ////广告结束 ////开始 ////结束"),
            QString(), QString()},
        ParseCase{"Empty", QString(), QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// A loopback server for the notice file, whose body each test sets.
class NoticeFetch : public ::testing::Test {
  protected:
    // This runs once for the suite, so every NoticeFetch test shares one server, thread and port.
    static void SetUpTestSuite() {
        server_ = new httplib::Server;
        // The handler runs on the server thread and reads body_ and missing_ only under the lock
        // that serve also takes.
        server_->Get("/notice.txt", [](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(body_mutex_);
            if (missing_) {
                // A missing file is answered with a 404 and no body.
                res.status = 404;
                return;
            }
            res.set_content(body_, "text/plain");
        });
        // Binding to any free port keeps parallel runs from clashing. listen_after_bind blocks, so
        // it gets a thread of its own.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = new std::thread([] { server_->listen_after_bind(); });
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(port_) + "/notice.txt";
        // The variable is set for the whole process; every window built afterwards in this suite
        // fetches from the loopback server.
        qputenv("DELIST_NOTICE_URL", url);
    }
    static void TearDownTestSuite() {
        // stop makes listen_after_bind return, so join cannot hang. The thread is joined before
        // the server it uses is deleted.
        server_->stop();
        thread_->join();
        delete thread_;
        delete server_;
    }

    // Must be called before fetch, because the server reads these values when the request arrives.
    void serve(const QString& file, bool missing = false) {
        std::lock_guard lock(body_mutex_);
        body_ = to_text(file);
        missing_ = missing;
    }

    // Starts the fetch and waits, bounded, for its outcome.
    void fetch(MainWindow& window) {
        QSignalSpy handled(&window, &MainWindow::notice_handled);
        window.fetch_notice();
        // If no outcome arrives within 10 seconds, the test fails here.
        ASSERT_TRUE(handled.wait(10000));
    }

    // The members are static inline so the capture-less handler lambda can reach them.
    static inline httplib::Server* server_ = nullptr;
    static inline std::thread* thread_ = nullptr;
    static inline int port_ = 0;
    static inline std::mutex body_mutex_;
    static inline Text body_;
    static inline bool missing_ = false;
};

// Builds a file in the layout of the Both parse case, with CRLF line ends and the notice block
// first.
QString notice_file(const QString& notice, const QString& status) {
    return QStringLiteral("////广告开始\r\n广告=") + notice +
           QStringLiteral("&\r\n////广告结束\r\n////开始\r\n状态=") + status +
           QStringLiteral("&\r\n////结束\r\n");
}

TEST_F(NoticeFetch, AdvertShowsTheNoticeInAnInformationBox) {
    std::vector<ShownBox> shown;
    std::vector<QUrl> opened;
    MainWindow window;
    window.set_message_boxes(std::make_unique<RecordingBoxes>(shown, true));
    window.set_url_opener([&](const QUrl& url) { opened.push_back(url); });
    serve(notice_file(QStringLiteral("夏季大促 全场八折"), QStringLiteral("广告")));
    fetch(window);
    auto* label = window.findChild<QLabel*>(QStringLiteral("标签23"));
    EXPECT_EQ(label->text(), QStringLiteral("夏季大促 全场八折"));
    // The label receives the text but stays hidden; the notice reaches the user through the
    // information box.
    EXPECT_TRUE(label->isHidden());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("夏季大促 全场八折"));
    EXPECT_EQ(shown[0].title, QStringLiteral("提示"));
    EXPECT_EQ(shown[0].icon, MessageBoxes::Icon::Information);
    EXPECT_FALSE(shown[0].yes_no);
    EXPECT_TRUE(opened.empty());
}

TEST_F(NoticeFetch, UpdateOpensTheDownloadPageOnlyOnYes) {
    // The same body serves both answers; a fresh window and fresh recorders are built for each
    // one.
    serve(notice_file(QStringLiteral("x"), QStringLiteral("更新")));
    for (const bool yes : {true, false}) {
        std::vector<ShownBox> shown;
        std::vector<QUrl> opened;
        MainWindow window;
        window.set_message_boxes(std::make_unique<RecordingBoxes>(shown, yes));
        window.set_url_opener([&](const QUrl& url) { opened.push_back(url); });
        fetch(window);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, QStringLiteral("发现新版本.是否免费获取最新版本？"));
        EXPECT_EQ(shown[0].title, QStringLiteral("更新询问"));
        EXPECT_TRUE(shown[0].yes_no);
        ASSERT_EQ(opened.size(), yes ? 1u : 0u);
        if (yes) {
            EXPECT_EQ(opened[0].scheme(), "http");
            // The opened link is plain HTTP on the same port as the notice server.
            EXPECT_EQ(opened[0].port(), port_);
        }
    }
}

TEST_F(NoticeFetch, OtherStatusesAndMissingFilesShowNothing) {
    struct Case {
        QString file;
        bool missing;
    };
    // The cases are an unknown status, an empty status, a file without markers, and a 404.
    const std::vector<Case> cases = {
        {notice_file(QStringLiteral("n"), QStringLiteral("真")), false},
        {notice_file(QStringLiteral("n"), QString()), false},
        {QStringLiteral("no markers at all"), false},
        {QString(), true},
    };
    for (const Case& c : cases) {
        std::vector<ShownBox> shown;
        std::vector<QUrl> opened;
        MainWindow window;
        window.set_message_boxes(std::make_unique<RecordingBoxes>(shown, true));
        window.set_url_opener([&](const QUrl& url) { opened.push_back(url); });
        serve(c.file, c.missing);
        fetch(window);
        EXPECT_TRUE(shown.empty()) << c.file.toStdString();
        EXPECT_TRUE(opened.empty());
    }
}

// The window is destroyed while its request is still pending. The 300 ms wait lets a late reply
// arrive; the test passes if nothing crashes.
TEST_F(NoticeFetch, WindowGoneBeforeTheAnswerIsHarmless) {
    serve(notice_file(QStringLiteral("n"), QStringLiteral("广告")));
    {
        MainWindow window;
        window.fetch_notice();
    }
    QTest::qWait(300);
}

}  // namespace
}  // namespace delist
