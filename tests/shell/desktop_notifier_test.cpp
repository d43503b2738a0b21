#include "shell/desktop_notifier.hpp"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include "notification_bus.hpp"

namespace delist {
namespace {

class DesktopNotifierTest : public ::testing::Test {
  protected:
    DesktopNotifierTest()
        : server_bus(bus.connect(QStringLiteral("server"))),
          client_bus(bus.connect(QStringLiteral("client"))) {}
    ~DesktopNotifierTest() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    void start_server() {
        ASSERT_TRUE(server_bus.registerObject(kPath, &server, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server_bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    // What the server sends when the user acts on notification id.
    void send(const QString& signal, uint id, const QVariant& second) {
        QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, signal);
        message << id << second;
        ASSERT_TRUE(server_bus.send(message));
    }

    PrivateBus bus;
    QDBusConnection server_bus;
    QDBusConnection client_bus;
    FakeNotificationServer server;
};

// The server gets the summary and body with a default action; a click on a notification gives
// its key back, other actions, other ids and closed notifications nothing.
TEST_F(DesktopNotifierTest, ANotificationArrivesAndItsClickGivesTheKeyBack) {
    ASSERT_FALSE(bus.address().isEmpty());
    ASSERT_TRUE(client_bus.isConnected());
    start_server();
    DesktopNotifier notifier(client_bus);
    QSignalSpy clicked(&notifier, &DesktopNotifier::clicked);
    QSignalSpy sent(&notifier, &DesktopNotifier::sent);

    notifier.notify(QStringLiteral("watch-3"), QStringLiteral("连衣裙: 1 条提醒"),
                    QStringLiteral("小店 <周五 21点> & 更多"));
    notifier.notify(QStringLiteral("watch-7"), QStringLiteral("手机壳"), QStringLiteral(""));
    QTRY_COMPARE(sent.size(), 2);
    for (const QList<QVariant>& answer : sent) EXPECT_TRUE(answer.at(1).toBool());
    QTRY_COMPARE(server.shown.size(), std::size_t{2});
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("连衣裙: 1 条提醒"));
    EXPECT_EQ(server.shown[0].body, QStringLiteral("小店 <周五 21点> & 更多"));
    ASSERT_GE(server.shown[0].actions.size(), 2);
    EXPECT_EQ(server.shown[0].actions[0], QStringLiteral("default"));

    const struct {
        const char* signal;
        uint id;
        QVariant second;
        QString key;  // empty: no click
    } cases[] = {
        {"ActionInvoked", 99, QStringLiteral("default"), {}},
        {"ActionInvoked", 40, QStringLiteral("other"), {}},
        {"ActionInvoked", 41, QStringLiteral("default"), QStringLiteral("watch-7")},
        {"ActionInvoked", 40, QStringLiteral("default"), QStringLiteral("watch-3")},
        {"NotificationClosed", 40, QVariant::fromValue(uint{2}), {}},
        {"ActionInvoked", 40, QStringLiteral("default"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + " " + std::to_string(c.id));
        clicked.clear();
        send(QString::fromLatin1(c.signal), c.id, c.second);
        if (c.key.isEmpty()) {
            // Nothing comes, not even later: wait long enough for a signal to travel the bus.
            QTest::qWait(200);
            EXPECT_EQ(clicked.size(), 0);
        } else {
            ASSERT_TRUE(clicked.wait(5000));
            EXPECT_EQ(clicked.front().front().toString(), c.key);
        }
    }
}

// Without a notification server, or without a bus, nothing is sent and sent() says so.
TEST_F(DesktopNotifierTest, WithoutAServerOrABusNothingIsSent) {
    ASSERT_TRUE(client_bus.isConnected());
    // Whether one notification was shown, once its call has ended.
    const auto shown = [](DesktopNotifier& notifier) {
        QSignalSpy sent(&notifier, &DesktopNotifier::sent);
        notifier.notify(QStringLiteral("k"), QStringLiteral("s"), QStringLiteral("b"));
        EXPECT_TRUE(sent.wait(10000));
        return !sent.isEmpty() && sent.front().at(1).toBool();
    };
    DesktopNotifier no_server(client_bus);
    EXPECT_FALSE(shown(no_server));

    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/delist-bus"), QStringLiteral("nowhere"));
    ASSERT_FALSE(nowhere.isConnected());
    {
        DesktopNotifier no_bus(nowhere);
        EXPECT_FALSE(shown(no_bus));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));

    // A server that comes later is used.
    start_server();
    EXPECT_TRUE(shown(no_server));
    QTRY_COMPARE(server.shown.size(), std::size_t{1});
}

}  // namespace
}  // namespace delist
