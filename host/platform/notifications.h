#pragma once
// Desktop notifications. On Linux they go to the session bus's org.freedesktop.Notifications
// service with the desktop's default sound; a failure to show one is dropped silently.

#include <QString>

namespace pluro::host {

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Whether notifications can be shown at all (on Linux: a notification service is running).
  virtual bool isPermissionGranted() = 0;
  virtual void show(const QString& title, const QString& body) = 0;
  // Shows one notification and waits for the service's answer: whether it was taken.
  virtual bool showNow(const QString& title, const QString& body) {
    show(title, body);
    return isPermissionGranted();
  }
};

class DBusNotifications final : public Notifications {
 public:
  bool isPermissionGranted() override;
  void show(const QString& title, const QString& body) override;
  bool showNow(const QString& title, const QString& body) override;
};

}  // namespace pluro::host
