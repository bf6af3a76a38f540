/*
 * Keeps the one list of icon names and tests whether a name belongs to it. Both the test here and
 * the reading of space rows use this list, so a name added to it is accepted in both.
 */
#include "work/spaces/icons.h"

#include <algorithm>

namespace pluro::work {

const std::vector<std::string_view>& iconSet() {
  // Built on the first call and kept until the program ends; the views point at string literals,
  // so the returned reference and its names stay valid.
  static const std::vector<std::string_view> names = {
      "airplane",
      "airplane-tilt",
      "backpack",
      "barbell",
      "bicycle",
      "book-open",
      "bookmark-simple",
      "books",
      "briefcase",
      "buildings",
      "camera",
      "cardholder",
      "chalkboard-teacher",
      "chart-line-up",
      "chart-pie-slice",
      "code",
      "code-simple",
      "coin",
      "compass",
      "couch",
      "cpu",
      "cube",
      "film-slate",
      "first-aid-kit",
      "flag",
      "folder",
      "folder-simple",
      "game-controller",
      "graduation-cap",
      "handshake",
      "heart",
      "heartbeat",
      "house",
      "house-simple",
      "key",
      "lightning",
      "map-trifold",
      "moon-stars",
      "music-notes",
      "paint-brush",
      "palette",
      "pen-nib",
      "pencil-simple",
      "piggy-bank",
      "pizza",
      "presentation",
      "pulse",
      "rocket-launch",
      "shopping-bag",
      "shopping-cart",
      "smiley",
      "sparkle",
      "star",
      "suitcase-rolling",
      "sun",
      "tag",
      "target",
      "terminal-window",
      "user",
      "users-three",
      "wallet",
  };
  return names;
}

bool isKnownIcon(std::string_view name) {
  const auto& names = iconSet();
  // Compares whole names exactly: "house" is found, while "House" and an empty string are not.
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace pluro::work
