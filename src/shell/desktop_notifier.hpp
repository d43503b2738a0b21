#pragma once
// Desktop notifications through the freedesktop notification server on the session bus. Each
// notification carries a key of the caller's; a click on it (its default action) gives the key
// back through clicked(). Without a session bus or a notification server nothing is shown and
// sent() says so: the program goes on without them. Every call on the bus runs on a thread of
// the notifier's own, bounded in time, so a slow or stuck bus never holds up the window.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <map>

namespace delist {

class DesktopNotifier : public QObject {
    Q_OBJECT
  public:
    // On the session bus.
    explicit DesktopNotifier(QObject* parent = nullptr);
    // On the given bus (a test's own).
    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);
    // Waits for a call under way, which its time-out bounds.
    ~DesktopNotifier() override;

    // Sends a notification off the GUI thread; sent() tells how it went.
    void notify(const QString& key, const QString& summary, const QString& body);

    // How long one call on the bus may take.
    static constexpr int kCallTimeoutMs = 3000;

  signals:
    // The user clicked the notification sent with key.
    void clicked(const QString& key);
    // A notify() has ended: shown, or not (no bus, no server on it, no answer).
    void sent(const QString& key, bool shown);

  private slots:
    void action_invoked(uint id, const QString& action);
    void answered(const QString& key, bool shown, uint id);
    void notification_closed(uint id, uint reason);

  private:
    QDBusConnection bus_;
    std::map<uint, QString> keys_;  // by the server's notification id, while it is shown
    QThreadPool pool_;
};

}  // namespace delist
