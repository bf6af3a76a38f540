/*
 * Filters arguments down to addresses of the program's own scheme, keeps those from launch for
 * current() and publishes later ones as a single event. Both routes pass through addressesIn, so
 * unrelated arguments are dropped in either case.
 */
#include "platform/deep_links.h"

#include <QUrl>

#include "core.h"

namespace pluro::host {

DeepLinks::DeepLinks(bridge::EventBus& events, const QStringList& launchArguments)
    : events_(events), launch_(addressesIn(launchArguments)) {}

QStringList DeepLinks::addressesIn(const QStringList& arguments) {
  QStringList addresses;
  const QString prefix = QString::fromUtf8(kUrlScheme) + ":";
  for (const auto& argument : arguments) {
    if (argument.startsWith(prefix, Qt::CaseInsensitive) && QUrl(argument).isValid()) addresses << argument;
  }
  return addresses;
}

std::optional<QStringList> DeepLinks::current() const {
  if (launch_.isEmpty()) return std::nullopt;
  return launch_;
}

void DeepLinks::deliver(const QStringList& addresses) {
  auto list = addressesIn(addresses);
  // When nothing survives the filter, no event goes out, so listeners do not get an empty array.
  if (list.isEmpty()) return;
  nlohmann::json payload = nlohmann::json::array();
  for (const auto& address : list) payload.push_back(address.toStdString());
  events_.publish(bridge::event::kDeepLink, payload);
}

}  // namespace pluro::host
