#pragma once
// The contract between the core and the interface, as data: every command with its
// arguments (name, type, required, nullable), whether it reads or writes stored data, its
// lane and the shape of its answer; every named record those answers refer to; every event
// with the shape of its payload. The interface's typed bridge is
// checked against this, so the two sides cannot drift. The limits that every argument is held
// to (base/limits.h) come with it, for the interface's fields.

#include <nlohmann/json.hpp>

#include "bridge/registry.h"

namespace pluro::bridge {

// {version, commands: [{name, access, lane, args: [{name, type, required, nullable}], answer}],
//  records: {name: shape}, events: [{name, payload}], limits: {maxNameLength, maxLongTextLength, minTime, maxTime,
//  maxJsonDepth, maxFrameBytes}}; commands sorted by name, arguments in declaration order,
//  shapes as bridge::describeShape writes them, records sorted by name.
nlohmann::ordered_json describe(const Registry& registry, const char* version);

}  // namespace pluro::bridge
