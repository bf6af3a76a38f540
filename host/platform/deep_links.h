#pragma once
// Addresses opened with the `pluro` scheme: the ones that launched this run are answered
// by the current-addresses query; ones arriving while the program runs are announced as
// the `deep-link://new-url` event.

#include <QStringList>
#include <optional>

#include "bridge/events.h"

namespace pluro::host {

class DeepLinks {
 public:
  DeepLinks(bridge::EventBus& events, const QStringList& launchArguments);

  // The pluro: addresses among `arguments`.
  static QStringList addressesIn(const QStringList& arguments);

  // The addresses that launched this run, or nothing.
  std::optional<QStringList> current() const;
  // Announces addresses received while running.
  void deliver(const QStringList& addresses);

 private:
  bridge::EventBus& events_;
  QStringList launch_;
};

}  // namespace pluro::host
