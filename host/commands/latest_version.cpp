// The update check's question to the maker's web site, and the command that asks it.
#include "commands/latest_version.h"

#include <cstddef>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/text.h"
#include "bridge/command_set.h"
#include "commands/commands.h"
#include "net/http.h"
#include "sync/service_client.h"

#ifndef PLURO_SITE_URL
#define PLURO_SITE_URL "https://pluro.app"
#endif

namespace pluro::host {

namespace {

using base::CommandError;
namespace failure = base::failure;

constexpr long kTimeoutMs = 10'000;
// A version document is a few dozen bytes; a site that sends more is not answering the question.
constexpr std::size_t kMaxDocumentBytes = std::size_t{64} * 1024;

// The failure of one step. A refusal of the answer carries the status that came with it.
CommandError stepFailure(const std::string& text, const char* code, long status = 0) {
  base::Failure carried{code, std::nullopt, nullptr};
  if (status != 0) carried.status = status;
  return {text, carried};
}

}  // namespace

std::string configuredSiteAddress() {
  std::string address = PLURO_SITE_URL;
  if (const char* fromEnvironment = std::getenv("PLURO_SITE_URL"); fromEnvironment && *fromEnvironment) {
    address = fromEnvironment;
  }
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

std::string fetchLatestDesktopVersion(const std::string& siteAddress) {
  // The same rule as for the sync service: a clear-text request may only stay on this computer.
  if (sync::checkServiceAddress(siteAddress)) {
    throw stepFailure(
        "No se pudo preparar la consulta: la dirección de la web debe empezar por https:// (http:// solo para "
        "este equipo): " +
            siteAddress,
        failure::kServiceUnreachable);
  }

  net::HttpRequest request;
  request.url = siteAddress + "/desktop/latest.json";
  request.headers.emplace_back("accept", "application/json");
  request.timeoutMs = kTimeoutMs;
  request.maxBodyBytes = kMaxDocumentBytes;

  net::HttpResponse response;
  std::optional<std::string> cutShort;  // why the body broke off after its status, if it did
  try {
    response = net::send(request);
  } catch (const net::HttpError& error) {
    if (!error.answered()) {
      throw stepFailure(std::string("No se pudo consultar la última versión: ") + error.what(),
                        failure::kServiceUnreachable);
    }
    response = error.partial();
    cutShort = error.what();
  }

  if (response.status < 200 || response.status > 299) {
    throw stepFailure("La landing respondió " + std::to_string(response.status) + " al pedir la última versión.",
                      failure::kServiceRefused, response.status);
  }
  if (cutShort) throw stepFailure("Se cortó la respuesta: " + *cutShort, failure::kServiceRefused, response.status);

  nlohmann::json document;
  try {
    document = nlohmann::json::parse(response.body);
  } catch (const nlohmann::json::exception& error) {
    throw stepFailure(std::string("La última versión no es un JSON válido: ") + error.what(), failure::kServiceRefused,
                      response.status);
  }

  if (document.is_object()) {
    const auto found = document.find("version");
    if (found != document.end() && found->is_string()) {
      std::string version = base::trim(found->get<std::string>());
      if (!version.empty()) return version;
    }
  }
  throw stepFailure("La última versión no dice qué número es.", failure::kServiceRefused, response.status);
}

void registerUpdateCommands(HostServices&, bridge::CommandSet& set) {
  // Reads the site's address at each call, so a changed environment is seen by the next check.
  set.platform(
      "latest_desktop_version", {}, bridge::shape::text(), bridge::Lane::Blocking, bridge::Access::Read,
      [](const nlohmann::json&) -> nlohmann::json { return fetchLatestDesktopVersion(configuredSiteAddress()); });
}

}  // namespace pluro::host
