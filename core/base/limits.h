#pragma once
// The input limits live with the wire protocol, which the sync service shares; the core reads
// them under its own name.

#include "protocol/limits.h"  // IWYU pragma: export

namespace pluro::base {
namespace limits = ::pluro::protocol::limits;
}  // namespace pluro::base
