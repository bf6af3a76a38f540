#include "bridge/events.h"

namespace pluro::bridge {

std::function<void()> EventBus::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  int id = next_++;
  listeners_.emplace_back(id, std::move(listener));
  return [this, id] {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  };
}

void EventBus::publish(const std::string& name, const nlohmann::json& payload) {
  std::vector<std::pair<int, Listener>> current;
  {
    std::lock_guard lock(mutex_);
    current = listeners_;
  }
  for (const auto& [id, listener] : current) {
    try {
      listener(name, payload);
    } catch (const std::exception& error) {
      log_((name == event::kActivityChange ? "Error avisando de un cambio de actividad: "
                                           : "Error avisando del evento " + name + ": ") +
           std::string(error.what()));
    }
  }
}

}  // namespace pluro::bridge
