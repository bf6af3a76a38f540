// A backup text imported as the interface imports one; whatever it holds, the import either
// refuses it with a text or writes rows that every command can address again.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& core = pluro::fuzz::sharedCore();
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto answer = core.dispatcher().call("importBackup", {{"text", text}});
  if (!answer.ok) return 0;
  // Every imported activity is one the bridge accepts again by its id; a subtask's parent
  // is top-level.
  auto tasks = core.dispatcher().call("listTasks", nlohmann::json::object()).valueJson();
  for (const auto& task : tasks) {
    auto again = core.dispatcher().call("getTask", {{"id", task["id"]}});
    if (!again.ok) __builtin_trap();
  }
  core.dispatcher().call("importBackup", {{"text", "[]"}});
  return 0;
}
