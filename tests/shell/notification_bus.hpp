#pragma once
// A session bus of a test's own and a fake freedesktop notification server to put on it.

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace delist {

inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A session bus of the test's own, gone with it.
class PrivateBus {
  public:
    PrivateBus() {
        daemon_.start(QStringLiteral(DBUS_DAEMON),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000)) return;
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // A connection of its own to the bus under name.
    QDBusConnection connect(const QString& name) const {
        return QDBusConnection::connectToBus(address_, name);
    }
    const QString& address() const { return address_; }

  private:
    QProcess daemon_;
    QString address_;
};

// The server's side of org.freedesktop.Notifications: records what it is asked to show.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Shown {
        QString summary;
        QString body;
        QStringList actions;
        uint id;
    };
    std::vector<Shown> shown;

  public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        const uint id = 40 + static_cast<uint>(shown.size());
        shown.push_back({summary, body, actions, id});
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

}  // namespace delist
