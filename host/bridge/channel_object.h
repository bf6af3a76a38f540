#pragma once
// The bridge object published to the window's page over QWebChannel as `pluro`.
// The page calls `call(requestId, name, argsJson)`; the answer arrives later through the
// `answered(requestId, answerJson)` signal as {"ok":true,"value":…} or
// {"ok":false,"error":"text","code":"…"} (with "status" and "data" when the failure has them;
// see base/errors.h). Core events arrive through `event(name, payloadJson)`.
// Answers are asynchronous because store and blocking commands run off the window's thread.

#include <QObject>
#include <QString>
#include <functional>

#include "core.h"

namespace pluro::host {

class BridgeObject final : public QObject {
  Q_OBJECT
 public:
  BridgeObject(Core& core, QObject* parent = nullptr);
  ~BridgeObject() override;

 public slots:
  void call(int requestId, const QString& name, const QString& argsJson);

 signals:
  void answered(int requestId, const QString& answerJson);
  // The page listens for this name; it is a signal, not an override of QObject::event.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
  void event(const QString& name, const QString& payloadJson);
#ifdef __clang__
#pragma clang diagnostic pop
#endif
  // Every call received from the page, by name (observed by tests and diagnostics).
  void callReceived(const QString& name);

 private:
  Core& core_;
  std::function<void()> unsubscribe_;
};

}  // namespace pluro::host
