#pragma once
// Desktop notifications through the freedesktop notification server on the session bus. Each
// notification carries a key of the caller's; a click on it (its default action) gives the key
// back through clicked(). Without a session bus or a notification server nothing is shown and
// notify() says so: the program goes on without them.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <map>

namespace delist {

class DesktopNotifier : public QObject {
    Q_OBJECT
  public:
    // On the session bus.
    explicit DesktopNotifier(QObject* parent = nullptr);
    // On the given bus (a test's own).
    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // Sends a notification; false, with nothing sent, when there is no bus or no server on it.
    bool notify(const QString& key, const QString& summary, const QString& body);

  signals:
    // The user clicked the notification sent with key.
    void clicked(const QString& key);

  private slots:
    void action_invoked(uint id, const QString& action);
    void notification_closed(uint id, uint reason);

  private:
    QDBusConnection bus_;
    std::map<uint, QString> keys_;  // by the server's notification id, while it is shown
};

}  // namespace delist
