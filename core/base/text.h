#pragma once
// Text rules shared by every domain, so that a name is cleaned the same way wherever it is
// typed: an activity, a tag, a space or a comment.

#include <string>
#include <string_view>

namespace pluro::base {

// Without leading and trailing white space: the same set as the interface's String.prototype.trim
// (ASCII white space, no-break space, the Unicode space separators, line and paragraph
// separators and the byte-order mark).
std::string trim(std::string_view text);

// Lower case by Unicode case mapping, for comparing names regardless of case.
std::string lowerCase(const std::string& text);

}  // namespace pluro::base
