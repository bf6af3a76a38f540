/*
 * Publishes every change under one event name, told apart by `tipo`: creation and saving carry the
 * whole record, deletion only the id, and `varias` nothing more, so it cannot tell a view which
 * activities changed.
 */
#include "work/activities/change_events.h"

namespace pluro::work {

void announceCreated(bridge::EventBus& events, const nlohmann::json& task) {
  events.publish(bridge::event::kActivityChange, {{"tipo", "creada"}, {"tarea", task}});
}

void announceSaved(bridge::EventBus& events, const nlohmann::json& task) {
  events.publish(bridge::event::kActivityChange, {{"tipo", "guardada"}, {"tarea", task}});
}

void announceDeleted(bridge::EventBus& events, const std::string& id) {
  events.publish(bridge::event::kActivityChange, {{"tipo", "borrada"}, {"id", id}});
}

void announceSeveral(bridge::EventBus& events) { events.publish(bridge::event::kActivityChange, {{"tipo", "varias"}}); }

}  // namespace pluro::work
