#pragma once
// The icon set of spaces and schedule blocks. A stored icon outside the set reads as no icon,
// so a name written by a newer version never breaks a read.

#include <string_view>
#include <vector>

namespace pluro::work {

// The 61 icon names a space or schedule block may carry, in the picker's order.
const std::vector<std::string_view>& iconSet();
bool isKnownIcon(std::string_view name);

}  // namespace pluro::work
