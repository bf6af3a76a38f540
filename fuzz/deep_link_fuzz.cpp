// Deep links among a launch's arguments: only pluro: addresses that are valid URLs are
// taken, each exactly as it was given.

#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "platform/deep_links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QStringList arguments = text.split(QLatin1Char('\n'));
  for (const auto& address : pluro::host::DeepLinks::addressesIn(arguments)) {
    if (!arguments.contains(address) || !address.startsWith(QLatin1String("pluro:"), Qt::CaseInsensitive))
      __builtin_trap();
  }
  return 0;
}
