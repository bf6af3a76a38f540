#pragma once
// A service or store failure reaches the interface as its text and code.

#include <exception>

#include "base/errors.h"
#include "sync/service_client.h"

namespace pluro::session {

template <typename F>
auto userFacing(F&& body) {
  try {
    return body();
  } catch (const base::CommandError&) {
    throw;
  } catch (const std::exception& error) {
    throw base::CommandError(*error.what() ? error.what() : sync::text::kUnknown, base::failureOf(error));
  }
}

}  // namespace pluro::session
