/*
 * Sends freedesktop notifications over D-Bus from a one-thread pool and maps their ids back to the
 * caller's keys. notify() builds the Notify call on the GUI thread. The pool thread then checks
 * that a server runs or can be started, makes the blocking call, and queues answered() back to
 * this object, which records the id and emits sent(). The server's signals, subscribed in the
 * constructor, turn a click on the default action into clicked(key) and drop the id once the
 * notification closes.
 */
#include "shell/desktop_notifier.hpp"

#include <QDBusMessage>
#include <QDBusReply>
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

// A question to the bus itself, bounded in time.
QDBusMessage ask_bus(const QDBusConnection& bus, const QString& method, const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(args);
    // Blocks for at most kCallTimeoutMs; it is called only from the pool thread.
    return bus.call(call, QDBus::Block, DesktopNotifier::kCallTimeoutMs);
}

bool has_server(const QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    // Both questions go to the bus daemon itself, so a missing server costs no time-out on Notify.
    const QDBusReply<bool> running = ask_bus(bus, QStringLiteral("NameHasOwner"), {kService});
    if (running.isValid() && running.value()) return true;
    // A server that is not running may still be started by the bus on the first call.
    const QDBusReply<QStringList> activatable =
        ask_bus(bus, QStringLiteral("ListActivatableNames"), {});
    // A failed or timed-out answer counts as no server.
    return activatable.isValid() && activatable.value().contains(kService);
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    // One thread sends notifications one after another, in the order notify() was called.
    pool_.setMaxThreadCount(1);
    // Without a bus nothing is subscribed, and each notify() still ends in sent(key, false),
    // because has_server() refuses a disconnected bus.
    if (!bus_.isConnected()) return;
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(action_invoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notification_closed(uint, uint)));
}

DesktopNotifier::~DesktopNotifier() {
    // Drops notifications not yet started, then waits for the one under way; answers already
    // queued for this object go with it.
    pool_.clear();
    pool_.waitForDone();
}

void DesktopNotifier::notify(const QString& key, const QString& summary, const QString& body) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    const QString desktop_entry = QGuiApplication::desktopFileName();
    // The hint lets the server tie the notification to the program's desktop entry; it is left out
    // when none is set.
    if (!desktop_entry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktop_entry);
    // The default action is what a click on the notification invokes.
    call << QGuiApplication::applicationDisplayName() << uint{0} << QString() << summary << body
         << QStringList{QStringLiteral("default"), QStringLiteral("打开")} << hints
         << kDefaultTimeout;
    // The answer comes back to this object's thread; the pool ends before this object does.
    pool_.start([this, bus = bus_, call, key] {
        // The thread works on its own copies of the bus and the message and touches this object
        // only through the queued call.
        bool shown = false;
        uint id = 0;
        if (has_server(bus)) {
            const QDBusReply<uint> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
            if (reply.isValid()) {
                shown = true;
                id = reply.value();
            } else {
                qInfo() << "no desktop notification:" << reply.error().message();
            }
        }
        // answered is invoked by name, so it must stay a slot. It is posted even when nothing was
        // shown, so every notify() ends in exactly one sent().
        QMetaObject::invokeMethod(this, "answered", Qt::QueuedConnection, Q_ARG(QString, key),
                                  Q_ARG(bool, shown), Q_ARG(uint, id));
    });
}

void DesktopNotifier::answered(const QString& key, bool shown, uint id) {
    // Only shown notifications have an id. A server that reuses an id replaces the older key.
    if (shown) keys_[id] = key;
    emit sent(key, shown);
}

void DesktopNotifier::action_invoked(uint id, const QString& action) {
    const auto found = keys_.find(id);
    // Other actions, and ids this object never recorded, are ignored.
    if (found == keys_.end() || action != QStringLiteral("default")) return;
    emit clicked(found->second);
}

void DesktopNotifier::notification_closed(uint id, uint) {
    // Once the server closes a notification its id is forgotten, so keys_ holds only notifications
    // still shown.
    keys_.erase(id);
}

}  // namespace delist
