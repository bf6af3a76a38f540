#pragma once
// Waiting in host tests: the Qt event loop runs (so queued answers, signals and D-Bus
// replies are delivered) until a condition holds or the time runs out.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace pluro::host::testing {

inline bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

}  // namespace pluro::host::testing
