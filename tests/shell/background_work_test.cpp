// Blocking work of the window on its own pool: each job is cancelled on its own, a stalled job
// holds up neither the next job nor Qt's global pool, and results reach only live receivers.
#include "shell/background_work.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <optional>

#include "raw_server.hpp"
#include "web/http_request.hpp"

namespace delist {
namespace {

using testing::RawReply;
using testing::RawServer;

// Answers "/fast" at once; every other path gets half a body, then silence for 25 s.
RawServer::Responder stalling() {
    return [](const std::string& request) {
        if (request.find("GET /fast ") == 0) return testing::http_reply("fast");
        return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf",
                        std::chrono::seconds(25)};
    };
}

// Runs events until done() or about 10 s have passed.
bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) QTest::qWait(10);
    return done();
}

TEST(BackgroundWork, ACancelledJobEndsAloneAndDropsItsResult) {
    RawServer server(stalling());
    std::optional<BackgroundWork> work(std::in_place);
    QObject receiver;
    std::atomic<int> returned{0};
    int delivered = 0;
    auto stalled_job = [&](const std::string& path) {
        return work->run(
            &receiver,
            [&returned, url = server.url(path)] {
                Text body = http_request_text(url);
                ++returned;
                return body;
            },
            [&](const Text&) { ++delivered; });
    };
    const BackgroundJob first = stalled_job("/first");
    const BackgroundJob second = stalled_job("/second");
    ASSERT_TRUE(wait_until([&] { return server.requests().size() == 2; }));

    first.cancel();
    ASSERT_TRUE(wait_until([&] { return returned == 1; }));
    QTest::qWait(300);
    EXPECT_EQ(returned, 1);  // the other job still waits for its answer
    EXPECT_TRUE(first.cancelled());
    EXPECT_FALSE(second.cancelled());

    // Gone with the window: every job ends, no result is delivered.
    work.reset();
    EXPECT_EQ(returned, 2);
    QTest::qWait(50);
    EXPECT_EQ(delivered, 0);
}

TEST(BackgroundWork, AStalledJobHoldsUpNeitherTheNextNorTheGlobalPool) {
    RawServer server(stalling());
    BackgroundWork work;
    QObject receiver;
    work.run(
        &receiver, [url = server.url("/notice")] { return http_request_text(url); },
        [](const Text&) {});
    ASSERT_TRUE(wait_until([&] { return server.requests().size() == 1; }));

    std::optional<Text> answer;
    Qt::HANDLE answered_on = nullptr;
    work.run(
        &receiver, [url = server.url("/fast")] { return http_request_text(url); },
        [&](const Text& body) {
            answer = body;
            answered_on = QThread::currentThreadId();
        });
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    ASSERT_TRUE(wait_until([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "fast");
    EXPECT_EQ(answered_on, QThread::currentThreadId());
    work.cancel_all();
}

TEST(BackgroundWork, NoResultReachesAReceiverThatIsGone) {
    RawServer server(stalling());
    BackgroundWork work;
    auto receiver = std::make_unique<QObject>();
    std::atomic<bool> release{false};
    int delivered = 0;
    work.run(
        receiver.get(),
        [&release] {
            while (!release) QThread::msleep(5);
            return 1;
        },
        [&](int) { ++delivered; });
    receiver.reset();
    release = true;
    QTest::qWait(200);
    EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace delist
