#include "platform/notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

#include "core.h"

namespace pluro::host {

namespace {
// Serves as both the bus name and the interface name in the Notify call.
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
}  // namespace

bool DBusNotifications::isPermissionGranted() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  auto reply = bus.interface()->isServiceRegistered(kService);
  if (reply.isValid() && reply.value()) return true;
  // Notification daemons are often started on demand by the bus.
  auto activatable = bus.interface()->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(kService);
}

namespace {
QDBusMessage notifyMessage(const QString& title, const QString& body) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
  QVariantMap hints;
  hints.insert("sound-name", QStringLiteral("message-new-instant"));
  message << QString::fromUtf8(kProductName) << 0u << QString() << title << body << QStringList() << hints << -1;
  return message;
}
}  // namespace

void DBusNotifications::show(const QString& title, const QString& body) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.asyncCall(notifyMessage(title, body));  // the answer (or failure) is not needed
}

bool DBusNotifications::showNow(const QString& title, const QString& body) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // A notification service answers at once; a bus without one fails or times out.
  constexpr int kAnswerTimeoutMs = 5000;
  QDBusMessage reply = bus.call(notifyMessage(title, body), QDBus::Block, kAnswerTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace pluro::host
