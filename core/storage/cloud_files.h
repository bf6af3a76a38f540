#pragma once
// Cloud attachments: sending an attachment's file to the service's storage, stopping that, and
// opening a file that may first have to come down from the cloud; and the account's cloud
// usage. Each user action is one command that runs the whole sequence here: store steps on
// the store lane, the host's file commands (attachments_size, attachments_upload,
// attachments_download, attachments_open) and the service calls in between.

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/command_set.h"
#include "session/session.h"
#include "sync/service_client.h"
#include "work/context.h"

namespace pluro::storage {

using nlohmann::json;

namespace text {
inline constexpr const char* kNotHere = "Ese archivo no está en este equipo.";
inline constexpr const char* kOnlyWhereAttached = "Ese archivo solo está en el equipo donde se adjuntó.";
inline constexpr const char* kNoSuchAttachment = "El adjunto no existe";
}  // namespace text

struct CloudFileServices {
  // Runs one step in its own store transaction on the store lane and answers what it answers;
  // throws the step's failure.
  std::function<json(const std::function<json(work::Op&)>& step)> write;
  // Runs a host command on this thread; throws its failure (text and code).
  std::function<json(const std::string& command, const json& args)> host;
  session::AccountSession& session;
  sync::ServiceClient& client;
};

// The extension a downloaded copy is saved with: the text after the last dot of the name;
// empty without a dot or when the only dot is the first character (".profile").
std::string extensionOf(const std::string& fileName);

// uploadAttachment, stopSyncingAttachment, openAttachment, deleteAttachment, storageUsage.
void registerCloudFileCommands(bridge::CommandSet& set, CloudFileServices services);

}  // namespace pluro::storage
