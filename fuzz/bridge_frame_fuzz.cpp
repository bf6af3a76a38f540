// A bridge frame as serve mode receives it: parsed within the limits, the command looked up,
// its arguments checked and, when they pass, the command run on the store lane; the answer
// is written with the frame's id echoed, as it goes back over the socket.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_parse.h"
#include "base/limits.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using nlohmann::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = pluro::base::parseBounded(text, pluro::base::limits::kMaxFrameBytes);
  if (!parsed.value || !parsed.value->is_object()) return 0;
  const json& frame = *parsed.value;
  const json id = frame.contains("id") ? frame["id"] : json(nullptr);
  auto command = frame.find("command");
  if (command == frame.end() || !command->is_string()) return 0;
  json args = frame.contains("args") ? frame["args"] : json::object();
  auto answer = pluro::fuzz::sharedCore().dispatcher().call(command->get<std::string>(), std::move(args));
  (void)answer.serialize(&id);
  return 0;
}
