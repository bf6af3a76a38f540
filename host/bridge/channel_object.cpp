#include "bridge/channel_object.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace pluro::host {

BridgeObject::BridgeObject(Core& core, QObject* parent) : QObject(parent), core_(core) {
  QPointer<BridgeObject> self(this);
  unsubscribe_ = core_.events().subscribe([self](const std::string& name, const nlohmann::json& payload) {
    QString eventName = QString::fromStdString(name);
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
  nlohmann::json args = nlohmann::json::parse(argsJson.toStdString(), nullptr, false);
  if (argsJson.trimmed().isEmpty()) args = nlohmann::json::object();
  QPointer<BridgeObject> self(this);
  auto done = [self, requestId](const bridge::Answer& answer) {
    QString json = QString::fromStdString(answer.serialize());
    QMetaObject::invokeMethod(
        qApp,
        [self, requestId, json] {
          if (self) emit self->answered(requestId, json);
        },
        Qt::QueuedConnection);
  };
  if (args.is_discarded()) {
    done(bridge::Answer::failure("Los argumentos de " + name.toStdString() + " no son JSON válido"));
    return;
  }
  core_.dispatcher().dispatch(name.toStdString(), std::move(args), std::move(done));
}

}  // namespace pluro::host
