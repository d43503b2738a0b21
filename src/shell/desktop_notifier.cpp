#include "shell/desktop_notifier.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QGuiApplication>
#include <QVariantMap>

namespace delist {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The server's default: shown as long as it sees fit.
constexpr int kDefaultTimeout = -1;

bool has_server(const QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    QDBusConnectionInterface* daemon = bus.interface();
    if (daemon == nullptr) return false;
    // A server that is not running may still be started by the bus on the first call.
    if (daemon->isServiceRegistered(kService).value()) return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService);
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    if (!bus_.isConnected()) return;
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(action_invoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notification_closed(uint, uint)));
}

bool DesktopNotifier::notify(const QString& key, const QString& summary, const QString& body) {
    if (!has_server(bus_)) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    const QString desktop_entry = QGuiApplication::desktopFileName();
    if (!desktop_entry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktop_entry);
    // The default action is what a click on the notification invokes.
    call << QGuiApplication::applicationDisplayName() << uint{0} << QString() << summary << body
         << QStringList{QStringLiteral("default"), QStringLiteral("打开")} << hints
         << kDefaultTimeout;
    // Not waited for: the window goes on while the server answers.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    qInfo() << "no desktop notification:" << reply.error().message();
                    return;
                }
                keys_[reply.value()] = key;
            });
    return true;
}

void DesktopNotifier::action_invoked(uint id, const QString& action) {
    const auto found = keys_.find(id);
    if (found == keys_.end() || action != QStringLiteral("default")) return;
    emit clicked(found->second);
}

void DesktopNotifier::notification_closed(uint id, uint) {
    keys_.erase(id);
}

}  // namespace delist
