/*
 * Carries calls from the page to the core's dispatcher and brings answers and core events back as
 * signals. Both ways back turn their data into a QString first and then post a queued call, so the
 * signals are emitted from an event loop and not inside the callback that produced them. Each
 * posted lambda checks its QPointer when it runs, because the object may be destroyed while the
 * call waits.
 */
#include "bridge/channel_object.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "base/json_parse.h"
#include "base/limits.h"

namespace pluro::host {

BridgeObject::BridgeObject(Core& core, QObject* parent) : QObject(parent), core_(core) {
  QPointer<BridgeObject> self(this);
  unsubscribe_ = core_.events().subscribe([self](const std::string& name, const nlohmann::json& payload) {
    QString eventName = QString::fromStdString(name);
    // Invalid UTF-8 is written as U+FFFD here; dump's default handler would throw out of the event
    // callback.
    QString payloadJson =
        QString::fromStdString(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    QMetaObject::invokeMethod(
        self.data(),
        [self, eventName, payloadJson] {
          if (self) emit self->event(eventName, payloadJson);
        },
        Qt::QueuedConnection);
  });
}

BridgeObject::~BridgeObject() {
  if (unsubscribe_) unsubscribe_();
}

void BridgeObject::call(int requestId, const QString& name, const QString& argsJson) {
  emit callReceived(name);
  // Blank arguments count as an empty object, so the page can call a command without parameters
  // with "".
  auto parsed = argsJson.trimmed().isEmpty() ? base::ParsedJson{nlohmann::json::object(), {}}
                                             : base::parseBounded(argsJson.toStdString(), base::limits::kMaxFrameBytes);
  QPointer<BridgeObject> self(this);
  auto done = [self, requestId](const bridge::Answer& answer) {
    QString json = QString::fromStdString(answer.serialize());
    // Posted to qApp, since this object may be gone when the answer comes.
    QMetaObject::invokeMethod(
        qApp,
        [self, requestId, json] {
          if (self) emit self->answered(requestId, json);
        },
        Qt::QueuedConnection);
  };
  if (!parsed.value) {
    const std::string why = parsed.problem == base::JsonProblem::TooDeep    ? "anidan demasiados niveles"
                            : parsed.problem == base::JsonProblem::TooLarge ? "son demasiado largos"
                                                                            : "no son JSON válido";
    done(bridge::Answer::failure("Los argumentos de " + name.toStdString() + " " + why,
                                 base::failure::kInvalidArguments));
    return;
  }
  core_.dispatcher().dispatch(name.toStdString(), std::move(*parsed.value), std::move(done));
}

}  // namespace pluro::host
