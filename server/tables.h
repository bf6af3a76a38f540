// The synchronised tables as the service sees them come from the wire protocol shared with the
// application (protocol/tables.h).
#pragma once

#include "protocol/tables.h"

namespace pluro::server {

using protocol::Check;
using protocol::Column;
using protocol::ColumnKind;
using protocol::findTable;
using protocol::RowKey;
using protocol::SpaceLink;
using protocol::syncTables;
using protocol::Table;

}  // namespace pluro::server
